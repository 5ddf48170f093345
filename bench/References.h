#pragma once

#include <Eigen/Geometry>
#include <cstdint>
#include <glm/glm.hpp>
#include <span>
#include <vector>

#include "skm/mesh/MeshVertex.h"
#include "skm/skeleton/Bone.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// The same work written as a competent user of each library would write it,
// plus the floors: loops that do only the part no implementation can avoid.

// --- Skinning: (sum of weight x (world x inverseBind)) x bind per vertex ---
//
// Each reference is given every advantage of the program's that keeps the
// same results: the program's layout (each vertex's bind position packed,
// a count byte a vertex, each influence's bone in 16 bits and its weight in
// arrays of their own, vertex after vertex), its palette (each bone's
// world x inverseBind, worked out once an update, by the library), and the
// same output (the skinned positions, packed). They differ from ours in the
// library doing the arithmetic alone, and are checked to give the same bits.

struct ReferenceBinding {
    std::vector<Point2D> binds;
    std::vector<std::uint8_t> counts;  // 0: the vertex keeps its bind position
    std::vector<std::uint16_t> bones;
    std::vector<float> weights;
    std::vector<Point2D> skinned;  // the output, packed
};
ReferenceBinding BindForReference(std::span<const MeshVertex> mesh);

struct EigenSkinning {
    std::vector<Eigen::AffineCompact2f> world;
    std::vector<Eigen::AffineCompact2f> inverse;
    std::vector<Eigen::Matrix<float, 2, 3>> palette;
    ReferenceBinding bound;

    EigenSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                  std::span<const MeshVertex> mesh);
    void Update();
};

struct GlmSkinning {
    // Three columns of two rows: the 2 x 3 affine matrix, applied to (x, y, 1).
    std::vector<glm::mat3x2> world;
    std::vector<glm::mat3x2> inverse;
    std::vector<glm::mat3x2> palette;
    ReferenceBinding bound;

    GlmSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                std::span<const MeshVertex> mesh);
    void Update();
};

// The bytes the task must touch, in the densest layout, each in an array of
// its own: read, a vertex's bind position (8 bytes) and influence count (1),
// each influence's bone (2 bytes: a rig has at most 10 000) and weight (4),
// and once an update each bone's 2 x 3 matrix (24 bytes); written, the
// skinned x and y (8 bytes), packed: the program's layout, but for the
// matrices, which it keeps by columns with room to be loaded 16 bytes at a
// time (32 bytes a bone).
struct SkinningBytes {
    std::vector<float> bind;  // x, y per vertex
    std::vector<std::uint8_t> counts;
    std::vector<std::uint16_t> bones;
    std::vector<float> weights;
    std::vector<float> matrices;  // six per bone
    std::vector<float> skinned;   // x, y per vertex
    std::uint64_t sum = 0;        // of every byte read, kept so that no read is dropped

    std::size_t ReadBytes() const;
    std::size_t WrittenBytes() const;
};
SkinningBytes SkinningBytesOf(std::span<const MeshVertex> mesh, std::size_t bones);

// The floor's memory half: every one of those bytes read by StreamSum (in
// 16-byte lanes) and every skinned position written, array after array, as
// fast as plain code streams memory. The floor of the skinning is the longer
// of this and the cycles of the loads a vertex needs (VertexLoads.h).
void SkinningFloorBytes(SkinningBytes& bytes);

// The same bytes moved by glibc's memcpy, for comparison with the floor's
// stream: every array read into a 4 KiB buffer that stays in the nearest
// cache, and every skinned position written from such a buffer.
struct SkinningStream {
    SkinningBytes bytes;
    void Run();
};

// --- Forward kinematics over a flat tree, parents first --------------------

// Eigen is given the program's trigonometry (SnappedCosSin on the fastest
// path, the same values) and its prefetch of the parents' matrices: what it
// is compared on is the arithmetic alone.
struct EigenKinematics {
    std::vector<int> parent;
    std::vector<Eigen::Vector2f> offset;
    std::vector<float> angle;
    std::vector<float> cos, sin;
    std::vector<Eigen::AffineCompact2f> joint;
    std::vector<Eigen::AffineCompact2f> world;

    explicit EigenKinematics(std::span<const Bone> bones);
    void Update();
};

// Only the rounded, snapped double-precision cosine and sine of every angle,
// one angle at a time with std::cos and std::sin.
void RotationsOnly(std::span<const Bone> bones, std::vector<float>& cosSin);

// The floor of the trigonometry: the same values the fastest way this
// machine has, over the angles already packed (gathering them from the bones
// is the program's layout, not the task's). Two ways, under the program's
// guard: glibc's vector sincos (Sincos.h: one call giving both, four lanes
// on AVX2), or SnappedCosSin's fastest path (its vector cos, then its vector
// sin). One call for both is not the faster everywhere: glibc's sincos
// writes each lane through a pointer of its own. ChooseFastest times both
// and keeps the faster; without vector sincos in the build, the second.
struct FastRotations {
    enum class Way { Sincos, CosThenSin };
    std::vector<float> angles, cos, sin;
    Way way = Way::CosThenSin;

    explicit FastRotations(std::span<const Bone> bones);
    void Update() { UpdateBy(way); }
    void UpdateBy(Way by);
    // The least seconds of a few calls each way (sincos: 0 where the build
    // has none), the faster kept in `way`.
    struct Timings {
        double sincos, cosThenSin;
    };
    Timings ChooseFastest();
};

// Over `angles`: how many of their cosines and sines glibc's vector sincos
// gives bit for bit as its vector cos and sin of the same width give them,
// and as std::cos and std::sin do (each pair counted when both agree); and
// how many of FastRotations' snapped floats differ from SnappedCosSin's.
struct SincosAgreement {
    std::size_t angles = 0;
    std::size_t sameAsVectorCosSin = 0;
    std::size_t sameAsScalar = 0;
    std::size_t snappedDiffer = 0;
    const char* function = nullptr;  // glibc's vector sincos taken; none in this build: null
};
SincosAgreement CompareSincos(std::span<const float> angles);

}  // namespace skm
