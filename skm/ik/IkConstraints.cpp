#include "skm/ik/IkConstraints.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "skm/ik/IkSolver.h"
#include "skm/skeleton/HeapBlock.h"

namespace skm {

namespace {

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The bones a constraint names: its count where that is 1 or 2, else none.
int ChainLength(const IkConstraint& k) { return k.count == 1 || k.count == 2 ? k.count : 0; }

}  // namespace

void CIkConstraints::Reset(std::span<const IkConstraint> constraints) {
    constraints_.assign(constraints.begin(), constraints.end());
    posed_.assign(2 * constraints_.size(), 0.0f);
    // Nothing written yet: no angle is taken for one of ours.
    written_.assign(2 * constraints_.size(), std::numeric_limits<float>::quiet_NaN());
    restored_.clear();
    restored_.reserve(2 * constraints_.size());
}

std::size_t CIkConstraints::HeapBytes(std::span<const IkConstraint> constraints) {
    std::size_t bytes = HeapBlockBytes<IkConstraint>(constraints.size()) +
                        2 * HeapBlockBytes<float>(2 * constraints.size()) +
                        HeapBlockBytes<std::size_t>(2 * constraints.size());
    // A copied string holds as many characters in place as an empty one has
    // room for; a longer one, with its terminator, in a block of its own.
    const std::size_t inPlace = std::string().capacity();
    for (const IkConstraint& k : constraints) {
        if (k.name.size() > inPlace) bytes += HeapBlockBytes(k.name.size() + 1);
    }
    return bytes;
}

void CIkConstraints::Apply(CSkeleton& skeleton) {
    if (constraints_.empty()) return;
    const std::size_t bones = skeleton.Bones().size();
    // Back to the pose as posed, where nothing has posed it since.
    restored_.clear();
    for (std::size_t c = 0; c < constraints_.size(); ++c) {
        const IkConstraint& k = constraints_[c];
        for (int i = 0; i < ChainLength(k); ++i) {
            const auto bone = static_cast<std::size_t>(k.bones[i]);
            if (bone >= bones) continue;
            float& angle = skeleton.Angle(bone);
            const std::size_t slot = 2 * c + static_cast<std::size_t>(i);
            if (SameBits(angle, written_[slot])) {
                if (!SameBits(angle, posed_[slot])) restored_.push_back(bone);
                angle = posed_[slot];
            } else {
                posed_[slot] = angle;
            }
        }
    }
    // Only the restored bones and those below them have moved.
    if (!restored_.empty()) skeleton.UpdateTransformsBelow(restored_);
    for (std::size_t c = 0; c < constraints_.size(); ++c) {
        const IkConstraint& k = constraints_[c];
        const auto first = static_cast<std::size_t>(k.bones[0]);
        const auto target = static_cast<std::size_t>(k.target);
        if (k.enabled && ChainLength(k) > 0 && first < bones && target < bones) {
            const Matrix2D& t = skeleton.Bones()[target].world;
            if (k.count == 2 && static_cast<std::size_t>(k.bones[1]) < bones) {
                SolveTwoBone(skeleton, first, static_cast<std::size_t>(k.bones[1]), {t.m02, t.m12},
                             k.bend, k.mix);
            } else {
                SolveAim(skeleton, first, {t.m02, t.m12}, k.mix);
            }
        }
        for (int i = 0; i < ChainLength(k); ++i) {
            const auto bone = static_cast<std::size_t>(k.bones[i]);
            if (bone < bones)
                written_[2 * c + static_cast<std::size_t>(i)] = skeleton.Bones()[bone].angle;
        }
    }
}

}  // namespace skm
