#include "skm/crowd/Crowd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace skm {

namespace {

// How far behind its parent's wave a bone's runs, in radians a bone index.
constexpr double kWaveLag = 0.5;
// Instances a thread takes at a time: enough to keep the bookkeeping
// small, few enough that a busy core does not hold the rest up.
constexpr int kChunk = 8;

}  // namespace

bool CCrowd::Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton, std::span<const BoneSetup> rest,
                   std::span<const Clip> clips, std::span<const IkConstraint> constraints,
                   std::size_t count, std::span<const PartRest> parts) {
    // The room of the crowd before given back: a crowd holds room for its
    // own count alone.
    std::vector<Instance>().swap(instances_);
    waveTime_ = 0.0;
    character_.Clear();
    if (count == 0) return true;
    // Each instance poses every bone of the rest pose on its copy of the
    // skeleton: the character refuses a rest pose of another size.
    if (!character_.Reset(mesh, skeleton, rest, clips, constraints, parts)) return false;
    instances_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        instances_.push_back(Instance{CCharacterInstance(character_), Phase(i)});
    }
    return true;
}

std::size_t CCrowd::BytesEach(const Cost& cost) {
    return sizeof(Instance) + CCharacterInstance::HeapBytes(cost);
}

double CCrowd::Phase(std::size_t instance) {
    const double turns = static_cast<double>(instance) * std::numbers::phi;
    return turns - std::floor(turns);
}

void CCrowd::Update(int clip, double time, bool loop, std::span<const IkConstraint> constraints) {
    const auto start = std::chrono::steady_clock::now();
    if (character_.Empty() || clip >= static_cast<int>(character_.Clips().size())) clip = -1;
    const auto count = static_cast<std::int64_t>(instances_.size());
    const int threads = static_cast<int>(
        std::min<std::int64_t>(SkinningThreads(), std::max<std::int64_t>(count, 1)));
    if (threads <= 1) {
        for (Instance& instance : instances_) Pose(instance, clip, time, loop, constraints);
    } else {
#if SKM_HAVE_OPENMP
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
#endif
        for (std::int64_t i = 0; i < count; ++i) {
            Pose(instances_[static_cast<std::size_t>(i)], clip, time, loop, constraints);
        }
    }
    lastUpdateSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CCrowd::Pose(Instance& instance, int clip, double time, bool loop,
                  std::span<const IkConstraint> constraints) const {
    CCharacterInstance& character = instance.character;
    if (clip >= 0) {
        const Clip& playing = character_.Clips()[static_cast<std::size_t>(clip)];
        if (character.Clip() != clip) character.Play(clip);
        character.Seek(time + instance.phase * playing.duration);
        character.loop = loop;
    } else {
        character.Stop();
        CSkeleton& skeleton = character.Pose();
        const auto rest = character_.Rest();
        const double wave = 2.0 * std::numbers::pi * (kWavesPerSecond * waveTime_ + instance.phase);
        for (std::size_t b = 0; b < rest.size(); ++b) {
            skeleton.Angle(b) =
                rest[b].angle +
                kWaveAngle * static_cast<float>(std::sin(wave - kWaveLag * static_cast<double>(b)));
        }
        skeleton.UpdateTransforms();
    }
    character.Update(0.0, constraints);
}

Point2D CrowdCell(std::size_t cell, std::size_t cells, Point2D spacing) {
    auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(cells))));
    columns = std::max<std::size_t>(columns, 1);
    return {static_cast<float>(cell % columns) * spacing.x,
            -static_cast<float>(cell / columns) * spacing.y};
}

}  // namespace skm
