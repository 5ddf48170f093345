/*
 * Provides the work that the program's skinning and kinematics are timed against: the same
 * computations written with Eigen and glm, and floors that do just the memory traffic or just the
 * trigonometry. The constructors copy what they need out of bones and mesh into flat arrays, and
 * the update functions then work on those copies alone, so later changes to the skeleton are not
 * seen. Rotations go through the program's own snapping rule on every path, which lets results be
 * compared float by float. The sincos variant is compiled under SKM_BENCH_SINCOS; without it the
 * same entry points fall back to SnappedCosSin.
 */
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
    // Eigen's comma initialiser fills row by row whatever the storage order, so the entries are
    // listed as they are read.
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

// Packs the influences of all vertices end to end, with `counts` saying how many belong to each.
// Vertices with 2, 0 and 1 influences give counts {2, 0, 1} and three entries each in `bones` and
// `weights`. Counts must fit 8 bits and bone indexes 16.
ReferenceBinding BindForReference(std::span<const MeshVertex> mesh) {
    ReferenceBinding bound;
    bound.skinned.resize(mesh.size());
    for (const MeshVertex& v : mesh) {
        bound.binds.push_back({v.x, v.y});
        bound.counts.push_back(static_cast<std::uint8_t>(v.influenceCount));
        for (int k = 0; k < v.influenceCount; ++k) {
            bound.bones.push_back(static_cast<std::uint16_t>(v.boneIndex[k]));
            bound.weights.push_back(v.weight[k]);
        }
    }
    return bound;
}

// The world matrices are taken as they stand now, so the bones' transforms must be up to date
// beforehand. `inverseBind` needs an entry for every bone, since Update indexes both lists
// together.
EigenSkinning::EigenSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverseBind,
                             std::span<const MeshVertex> mesh)
    : palette(bones.size()), bound(BindForReference(mesh)) {
    for (const Bone& b : bones) world.push_back(ToEigen(b.world));
    for (const Matrix2D& m : inverseBind) inverse.push_back(ToEigen(m));
}

namespace {

// The program's loop over its bound influences, with the library's own
// matrix for the blend: `first` gives the first influence's weighted
// palette matrix, `add` adds each next one's, and `apply` applies the sum
// to the bind position (each in one expression, so that the library sees
// it whole).
template <typename Palette, typename First, typename Add, typename Apply>
void SkinBound(ReferenceBinding& bound, const Palette& palette, First first, Add add, Apply apply) {
    // These two walk the packed arrays and always point at the current vertex's first influence.
    const std::uint16_t* bone = bound.bones.data();
    const float* weight = bound.weights.data();
    for (std::size_t i = 0; i < bound.binds.size(); ++i) {
        const std::uint8_t count = bound.counts[i];
        // A vertex without influences keeps its bind position. It has no packed entries, so the
        // pointers stay where they are.
        if (count == 0) {
            bound.skinned[i] = bound.binds[i];
            continue;
        }
        // Starting from the first influence saves adding to a zero matrix, which is why the loop
        // begins at 1.
        auto sum = first(*weight, palette[*bone]);
        for (std::uint8_t k = 1; k < count; ++k) add(sum, weight[k], palette[bone[k]]);
        bone += count;
        weight += count;
        bound.skinned[i] = apply(sum, bound.binds[i]);
    }
}

}  // namespace

// Builds the whole palette first, as vertices refer to bones in any order. The inverse bind matrix
// applies first, then the bone's world matrix.
void EigenSkinning::Update() {
    for (std::size_t b = 0; b < world.size(); ++b) {
        palette[b] = (world[b] * inverse[b]).matrix();
    }
    using Matrix = Eigen::Matrix<float, 2, 3>;
    // The return type is spelled out because w * m is an expression object in Eigen; `sum` would
    // otherwise take that type, and `add` could not accumulate into it.
    SkinBound(
        bound, palette, [](float w, const Matrix& m) -> Matrix { return w * m; },
        [](Matrix& sum, float w, const Matrix& m) { sum += w * m; },
        [](const Matrix& m, Point2D b) {
            const Eigen::Vector2f p = m.leftCols<2>() * Eigen::Vector2f(b.x, b.y) + m.col(2);
            return Point2D{p.x(), p.y()};
        });
}

GlmSkinning::GlmSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverseBind,
                         std::span<const MeshVertex> mesh)
    : palette(bones.size()), bound(BindForReference(mesh)) {
    for (const Bone& b : bones) world.push_back(ToGlm(b.world));
    for (const Matrix2D& m : inverseBind) inverse.push_back(ToGlm(m));
}

void GlmSkinning::Update() {
    for (std::size_t b = 0; b < world.size(); ++b) {
        const glm::mat3x2& w = world[b];
        const glm::mat3x2& i = inverse[b];
        // The affine product is done by hand, as a 3-column, 2-row matrix cannot be multiplied by
        // another of its shape. The linear parts multiply, and the inner translation is turned
        // before the outer one is added: for a quarter turn at (5, 0), an inner (1, 0) becomes (0,
        // 1) and then (5, 1).
        const glm::mat2 linear(w[0], w[1]);
        const glm::mat2 product = linear * glm::mat2(i[0], i[1]);
        palette[b] = glm::mat3x2(product[0], product[1], linear * i[2] + w[2]);
    }
    SkinBound(
        bound, palette, [](float w, const glm::mat3x2& m) { return w * m; },
        [](glm::mat3x2& sum, float w, const glm::mat3x2& m) { sum += w * m; },
        [](const glm::mat3x2& m, Point2D b) {
            // The third component of 1 brings in the translation column.
            const glm::vec2 p = m * glm::vec3(b.x, b.y, 1.0f);
            return Point2D{p.x, p.y};
        });
}

// Lays out arrays of the sizes skinning goes through: two floats a vertex for positions and six a
// bone for matrices. The matrices are left at zero, since the floors move these bytes without
// computing transforms.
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

// A vertex with two influences accounts for 8 + 1 + 4 + 8 = 21 bytes read, and each bone adds 24.
// WrittenBytes adds 8 a vertex on the other side.
std::size_t SkinningBytes::ReadBytes() const {
    return bind.size() * sizeof(float) + counts.size() + bones.size() * sizeof(std::uint16_t) +
           weights.size() * sizeof(float) + matrices.size() * sizeof(float);
}

std::size_t SkinningBytes::WrittenBytes() const { return skinned.size() * sizeof(float); }

// Reads every input array once and writes the output once. The running sum feeds the fill and is
// then kept in `bytes.sum`, so the reads have a use and cannot be removed.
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

// One static buffer serves both directions, so StreamThrough is for one thread at a time.
alignas(64) unsigned char g_chunk[4096];

// Reads, or writes, `size` bytes at `data`, 4 KiB at a time, from or into
// one buffer.
void StreamThrough(void* data, std::size_t size, bool write) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t at = 0; at < size; at += sizeof g_chunk) {
        // The last piece may be short: 10 000 bytes go as 4096, 4096 and 1808.
        const std::size_t n = std::min(sizeof g_chunk, size - at);
        if (write) {
            std::memcpy(bytes + at, g_chunk, n);
        } else {
            std::memcpy(g_chunk, bytes + at, n);
        }
    }
}

}  // namespace

// What gets written is whatever the last read left in g_chunk; the amount moved matters here, not
// the values.
void SkinningStream::Run() {
    StreamThrough(bytes.bind.data(), bytes.bind.size() * sizeof(float), false);
    StreamThrough(bytes.counts.data(), bytes.counts.size(), false);
    StreamThrough(bytes.bones.data(), bytes.bones.size() * sizeof(std::uint16_t), false);
    StreamThrough(bytes.weights.data(), bytes.weights.size() * sizeof(float), false);
    StreamThrough(bytes.matrices.data(), bytes.matrices.size() * sizeof(float), false);
    StreamThrough(bytes.skinned.data(), bytes.skinned.size() * sizeof(float), true);
}

// Keeps the order of the bones, on which Update depends: a parent must come before its children.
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
    // All rotations are computed in one batch by the program's own routine, so any difference in
    // the matrices comes from the matrix arithmetic.
    SnappedCosSin(angle, cos, sin, FastestTrigPath());
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        // Both tests are needed: the first stays inside the array near the end, and the second
        // skips roots, whose negative parent would become a huge index.
        if (i + kAhead < parent.size() && parent[i + kAhead] >= 0) {
            __builtin_prefetch(&world[static_cast<std::size_t>(parent[i + kAhead])]);
        }
        const float c = cos[i];
        const float s = sin[i];
        Eigen::Matrix2f rotation;
        rotation << c, -s, s, c;
        // A root's offset is already its world position. Its joint matrix leaves out the bone's
        // own rotation, which leaves the identity.
        if (parent[i] < 0) {
            world[i].linear() = rotation;
            world[i].translation() = offset[i];
            joint[i].linear().setIdentity();
            joint[i].translation() = offset[i];
        } else {
            // The parent's matrix was finished earlier in this same pass. With a parent turned a
            // quarter at (2, 0) and an offset of (1, 0), `at` is (0, 1) + (2, 0) = (2, 1). `joint`
            // takes the parent's rotation there, and `world` adds the bone's own.
            const Eigen::AffineCompact2f& p = world[static_cast<std::size_t>(parent[i])];
            const Eigen::Vector2f at = p.linear() * offset[i] + p.translation();
            world[i].linear() = p.linear() * rotation;
            world[i].translation() = at;
            joint[i].linear() = p.linear();
            joint[i].translation() = at;
        }
    }
}

// Writes cosine and sine side by side, bone i at 2i and 2i + 1, so `cosSin` must already hold
// twice as many floats as there are bones. It calls the scalar functions one angle at a time.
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
    // A block of 64 lets one 64-bit mask hold a bit for each angle. The last block may be shorter:
    // 100 angles give 64 and 36.
    for (std::size_t start = 0; start < angles.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, angles.size() - start);
        const float* block = angles.data() + start;
        float* c = cos.data() + start;
        float* s = sin.data() + start;
        if (SincosFourLanes()) {
            std::uint64_t undecidedCos;
            std::uint64_t undecidedSin;
            SnappedSincosAvx2(block, n, c, s, undecidedCos, undecidedSin);
            // Visits the set bits from the lowest up, as x & (x - 1) clears the lowest one:
            // 0b10100 gives lane 2, then lane 4. Cosine and sine have separate masks because one
            // can be decided while the other is not.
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
            // SnapsClearly fills c[k] when it returns true; otherwise the scalar function decides
            // the value.
            if (!SnapsClearly(approxCos[k], c[k])) c[k] = Snapped(std::cos(double{block[k]}));
            if (!SnapsClearly(approxSin[k], s[k])) s[k] = Snapped(std::sin(double{block[k]}));
        }
    }
}
#endif

// Compares bits rather than values, so 0.0 and -0.0 count as different and identical NaNs as
// equal.
bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

// Recomputes `cos` and `sin` without touching `way`. Where sincos is not compiled in, asking for
// it runs SnappedCosSin instead, so both ways then do the same work.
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

// Times seven calls of each way and keeps the least. On a tie, or without sincos in the build,
// `way` is CosThenSin; in the latter case the sincos time stays 0.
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

// Checks two separate things: whether the snapped floats match the program's, and how often the
// raw doubles of sincos match those of the separate functions. The second part needs sincos in the
// build; otherwise `function` is not set here, which CheckSincos tests for.
SincosAgreement CompareSincos(std::span<const float> angles) {
    SincosAgreement agreement;
    agreement.angles = angles.size();
    std::vector<float> ours(angles.size());
    std::vector<float> oursSin(angles.size());
    SnappedCosSin(angles, ours, oursSin, FastestTrigPath());
    std::vector<Bone> bones(angles.size());
    // FastRotations takes bones but reads just their angles, so the other fields can stay at their
    // defaults.
    for (std::size_t i = 0; i < angles.size(); ++i) bones[i].angle = angles[i];
    FastRotations fast(bones);
    fast.UpdateBy(FastRotations::Way::Sincos);
    for (std::size_t i = 0; i < angles.size(); ++i) {
        // Adds 1 for an angle whose cosine, sine or both differ, so the total counts angles, not
        // floats.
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
        // These compare the doubles before any snapping, so they can disagree even where every
        // snapped float is the same.
        agreement.sameAsVectorCosSin += SameBits(c[i], vc[i]) && SameBits(s[i], vs[i]);
        agreement.sameAsScalar += SameBits(c[i], std::cos(a)) && SameBits(s[i], std::sin(a));
    }
#endif
    return agreement;
}

}  // namespace skm
