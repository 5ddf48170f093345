#include "bench/References.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "bench/ByteStream.h"
#include "bench/Sincos.h"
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

SkinningBytes SkinningBytesOf(std::span<const MeshVertex> mesh, std::size_t bones) {
    SkinningBytes bytes;
    bytes.skinned.resize(2 * mesh.size());
    bytes.matrices.resize(6 * bones);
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

std::size_t SkinningBytes::ReadBytes() const {
    return bind.size() * sizeof(float) + counts.size() + bones.size() * sizeof(std::uint16_t) +
           weights.size() * sizeof(float) + matrices.size() * sizeof(float);
}

std::size_t SkinningBytes::WrittenBytes() const { return skinned.size() * sizeof(float); }

void SkinningFloorBytes(SkinningBytes& bytes) {
    std::uint64_t sum = StreamSum(bytes.matrices.data(), bytes.matrices.size() * sizeof(float));
    sum += StreamSum(bytes.bind.data(), bytes.bind.size() * sizeof(float));
    sum += StreamSum(bytes.counts.data(), bytes.counts.size());
    sum += StreamSum(bytes.bones.data(), bytes.bones.size() * sizeof(std::uint16_t));
    sum += StreamSum(bytes.weights.data(), bytes.weights.size() * sizeof(float));
    StreamFill(bytes.skinned.data(), bytes.skinned.size() * sizeof(float), sum);
    bytes.sum += sum;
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
    StreamThrough(bytes.matrices.data(), bytes.matrices.size() * sizeof(float), false);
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

namespace {

#if SKM_BENCH_SINCOS
// SnappedCosSin's arrangement with sincos in place of cos and sin: blocks of
// 64 angles, each lane kept where every double near it snaps to one float,
// the scalar functions deciding the rest.
void SnappedSincos(std::span<const float> angles, std::span<float> cos, std::span<float> sin) {
    constexpr std::size_t kBlock = 64;
    for (std::size_t start = 0; start < angles.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, angles.size() - start);
        const float* block = angles.data() + start;
        float* c = cos.data() + start;
        float* s = sin.data() + start;
        if (SincosFourLanes()) {
            std::uint64_t undecidedCos;
            std::uint64_t undecidedSin;
            SnappedSincosAvx2(block, n, c, s, undecidedCos, undecidedSin);
            for (; undecidedCos != 0; undecidedCos &= undecidedCos - 1) {
                const int k = std::countr_zero(undecidedCos);
                c[k] = Snapped(std::cos(static_cast<double>(block[k])));
            }
            for (; undecidedSin != 0; undecidedSin &= undecidedSin - 1) {
                const int k = std::countr_zero(undecidedSin);
                s[k] = Snapped(std::sin(static_cast<double>(block[k])));
            }
            continue;
        }
        double approxCos[kBlock];
        double approxSin[kBlock];
        VectorSincos(block, n, approxCos, approxSin);
        for (std::size_t k = 0; k < n; ++k) {
            if (!SnapsClearly(approxCos[k], c[k])) c[k] = Snapped(std::cos(double{block[k]}));
            if (!SnapsClearly(approxSin[k], s[k])) s[k] = Snapped(std::sin(double{block[k]}));
        }
    }
}
#endif

bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

void FastRotations::UpdateBy(Way by) {
#if SKM_BENCH_SINCOS
    if (by == Way::Sincos) {
        SnappedSincos(angles, cos, sin);
        return;
    }
#else
    (void)by;
#endif
    SnappedCosSin(angles, cos, sin, FastestTrigPath());
}

FastRotations::Timings FastRotations::ChooseFastest() {
    const auto best = [this](Way by) {
        double least = 1e30;
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            UpdateBy(by);
            least = std::min(
                least,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return least;
    };
    Timings t{0.0, best(Way::CosThenSin)};
    way = Way::CosThenSin;
#if SKM_BENCH_SINCOS
    t.sincos = best(Way::Sincos);
    if (t.sincos < t.cosThenSin) way = Way::Sincos;
#endif
    return t;
}

SincosAgreement CompareSincos(std::span<const float> angles) {
    SincosAgreement agreement;
    agreement.angles = angles.size();
    std::vector<float> ours(angles.size());
    std::vector<float> oursSin(angles.size());
    SnappedCosSin(angles, ours, oursSin, FastestTrigPath());
    std::vector<Bone> bones(angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i) bones[i].angle = angles[i];
    FastRotations fast(bones);
    fast.UpdateBy(FastRotations::Way::Sincos);
    for (std::size_t i = 0; i < angles.size(); ++i) {
        agreement.snappedDiffer +=
            std::bit_cast<std::uint32_t>(ours[i]) != std::bit_cast<std::uint32_t>(fast.cos[i]) ||
            std::bit_cast<std::uint32_t>(oursSin[i]) != std::bit_cast<std::uint32_t>(fast.sin[i]);
    }
#if SKM_BENCH_SINCOS
    agreement.function = SincosFourLanes() ? "_ZGVdN4vvv_sincos" : "_ZGVbN2vvv_sincos";
    std::vector<double> c(angles.size()), s(angles.size()), vc(angles.size()), vs(angles.size());
    VectorSincos(angles.data(), angles.size(), c.data(), s.data());
    VectorCosThenSin(angles.data(), angles.size(), vc.data(), vs.data());
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const auto a = static_cast<double>(angles[i]);
        agreement.sameAsVectorCosSin += SameBits(c[i], vc[i]) && SameBits(s[i], vs[i]);
        agreement.sameAsScalar += SameBits(c[i], std::cos(a)) && SameBits(s[i], std::sin(a));
    }
#endif
    return agreement;
}

}  // namespace skm
