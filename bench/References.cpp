#include "bench/References.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "skm/skeleton/SnappedTrig.h"

namespace skm {

namespace {

Eigen::AffineCompact2f ToEigen(const Matrix2D& m) {
    Eigen::AffineCompact2f a;
    a.matrix() << m.m00, m.m01, m.m02, m.m10, m.m11, m.m12;
    return a;
}

glm::mat3x2 ToGlm(const Matrix2D& m) {
    // glm is column-major: each vec2 is a column.
    return glm::mat3x2(glm::vec2(m.m00, m.m10), glm::vec2(m.m01, m.m11), glm::vec2(m.m02, m.m12));
}

// The program's rotation rule (double-precision trig, rounded, tiny values
// snapped to 0): any implementation must follow it to give the same numbers.
float Snapped(double value) { return Matrix2D::RoundAndSnap(value); }

}  // namespace

ReferenceBinding BindForReference(std::span<const Matrix2D> inverse,
                                  std::span<const MeshVertex> mesh) {
    ReferenceBinding bound;
    bound.vertices.assign(mesh.begin(), mesh.end());
    for (const MeshVertex& v : mesh) {
        bound.counts.push_back(static_cast<std::uint8_t>(v.influenceCount));
        for (int k = 0; k < v.influenceCount; ++k) {
            const Point2D local =
                TransformPoint(inverse[static_cast<std::size_t>(v.boneIndex[k])], {v.x, v.y});
            bound.influences.push_back({v.boneIndex[k], v.weight[k], local.x, local.y});
        }
    }
    return bound;
}

EigenSkinning::EigenSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                             std::span<const MeshVertex> mesh)
    : bound(BindForReference(inverse, mesh)) {
    for (const Bone& b : bones) world.push_back(ToEigen(b.world));
}

namespace {

// The program's loop over its bound influences, with the library's own
// vector for the sum, to which `add` adds each influence's weighted, moved
// position in one expression (so that the library sees it whole).
template <typename Vector, typename Add>
void SkinBound(ReferenceBinding& bound, Vector zero, Add add) {
    const BoundReferenceInfluence* influence = bound.influences.data();
    for (std::size_t i = 0; i < bound.vertices.size(); ++i) {
        MeshVertex& v = bound.vertices[i];
        const std::uint8_t count = bound.counts[i];
        if (count == 0) {
            v.skinnedX = v.x;
            v.skinnedY = v.y;
            continue;
        }
        Vector sum = zero;
        for (const BoundReferenceInfluence* end = influence + count; influence != end;
             ++influence) {
            add(sum, *influence);
        }
        v.skinnedX = sum[0];
        v.skinnedY = sum[1];
    }
}

}  // namespace

void EigenSkinning::Update() {
    SkinBound(bound, Eigen::Vector2f(Eigen::Vector2f::Zero()),
              [this](Eigen::Vector2f& sum, const BoundReferenceInfluence& influence) {
                  const Eigen::AffineCompact2f& m = world[static_cast<std::size_t>(influence.bone)];
                  // Spelled out: with Eigen 3.4, `transform * point` on a
                  // compact affine transform is six times slower than this.
                  sum += influence.weight *
                         (m.linear() * Eigen::Vector2f(influence.localX, influence.localY) +
                          m.translation());
              });
}

GlmSkinning::GlmSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                         std::span<const MeshVertex> mesh)
    : bound(BindForReference(inverse, mesh)) {
    for (const Bone& b : bones) world.push_back(ToGlm(b.world));
}

void GlmSkinning::Update() {
    SkinBound(bound, glm::vec2(0.0f),
              [this](glm::vec2& sum, const BoundReferenceInfluence& influence) {
                  sum += influence.weight * (world[static_cast<std::size_t>(influence.bone)] *
                                             glm::vec3(influence.localX, influence.localY, 1.0f));
              });
}

SkinningBytes SkinningBytesOf(std::span<const MeshVertex> mesh) {
    SkinningBytes bytes;
    bytes.skinned.resize(2 * mesh.size());
    for (const MeshVertex& v : mesh) {
        bytes.bind.insert(bytes.bind.end(), {v.x, v.y});
        bytes.counts.push_back(static_cast<std::uint8_t>(v.influenceCount));
        for (int k = 0; k < v.influenceCount; ++k) {
            bytes.bones.push_back(static_cast<std::uint16_t>(v.boneIndex[k]));
            bytes.weights.push_back(v.weight[k]);
        }
    }
    return bytes;
}

void SkinningFloor(SkinningBytes& bytes) {
    const std::uint16_t* bone = bytes.bones.data();
    const float* weight = bytes.weights.data();
    for (std::size_t i = 0; i < bytes.counts.size(); ++i) {
        std::uint32_t x = std::bit_cast<std::uint32_t>(bytes.bind[2 * i]);
        std::uint32_t y = std::bit_cast<std::uint32_t>(bytes.bind[2 * i + 1]);
        for (const std::uint16_t* end = bone + bytes.counts[i]; bone != end; ++bone, ++weight) {
            x |= *bone;
            y |= std::bit_cast<std::uint32_t>(*weight);
        }
        bytes.skinned[2 * i] = std::bit_cast<float>(x);
        bytes.skinned[2 * i + 1] = std::bit_cast<float>(y);
    }
}

namespace {

alignas(64) unsigned char g_chunk[4096];

// Reads, or writes, `size` bytes at `data`, 4 KiB at a time, from or into
// one buffer.
void StreamThrough(void* data, std::size_t size, bool write) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t at = 0; at < size; at += sizeof g_chunk) {
        const std::size_t n = std::min(sizeof g_chunk, size - at);
        if (write) {
            std::memcpy(bytes + at, g_chunk, n);
        } else {
            std::memcpy(g_chunk, bytes + at, n);
        }
    }
}

}  // namespace

void SkinningStream::Run() {
    StreamThrough(bytes.bind.data(), bytes.bind.size() * sizeof(float), false);
    StreamThrough(bytes.counts.data(), bytes.counts.size(), false);
    StreamThrough(bytes.bones.data(), bytes.bones.size() * sizeof(std::uint16_t), false);
    StreamThrough(bytes.weights.data(), bytes.weights.size() * sizeof(float), false);
    StreamThrough(bytes.skinned.data(), bytes.skinned.size() * sizeof(float), true);
}

EigenKinematics::EigenKinematics(std::span<const Bone> bones) {
    for (const Bone& b : bones) {
        parent.push_back(b.parent);
        offset.emplace_back(b.x, b.y);
        angle.push_back(b.angle);
    }
    cos.resize(bones.size());
    sin.resize(bones.size());
    joint.resize(bones.size());
    world.resize(bones.size());
}

// As an expert writes it with Eigen: the linear part times the rotation, and
// one translation shared by `world` and `joint`; the parents' world matrices
// asked for 16 bones ahead, as the program does.
void EigenKinematics::Update() {
    SnappedCosSin(angle, cos, sin, FastestTrigPath());
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (i + kAhead < parent.size() && parent[i + kAhead] >= 0) {
            __builtin_prefetch(&world[static_cast<std::size_t>(parent[i + kAhead])]);
        }
        const float c = cos[i];
        const float s = sin[i];
        Eigen::Matrix2f rotation;
        rotation << c, -s, s, c;
        if (parent[i] < 0) {
            world[i].linear() = rotation;
            world[i].translation() = offset[i];
            joint[i].linear().setIdentity();
            joint[i].translation() = offset[i];
        } else {
            const Eigen::AffineCompact2f& p = world[static_cast<std::size_t>(parent[i])];
            const Eigen::Vector2f at = p.linear() * offset[i] + p.translation();
            world[i].linear() = p.linear() * rotation;
            world[i].translation() = at;
            joint[i].linear() = p.linear();
            joint[i].translation() = at;
        }
    }
}

void RotationsOnly(std::span<const Bone> bones, std::vector<float>& cosSin) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const double a = bones[i].angle;
        cosSin[2 * i] = Snapped(std::cos(a));
        cosSin[2 * i + 1] = Snapped(std::sin(a));
    }
}

FastRotations::FastRotations(std::span<const Bone> bones) : cos(bones.size()), sin(bones.size()) {
    for (const Bone& b : bones) angles.push_back(b.angle);
}

void FastRotations::Update() { SnappedCosSin(angles, cos, sin, FastestTrigPath()); }

}  // namespace skm
