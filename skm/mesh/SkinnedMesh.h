#pragma once

#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/mesh/DualComplex.h"
#include "skm/mesh/LinearSkinning.h"
#include "skm/mesh/MeshTriangle.h"
#include "skm/mesh/MeshVertex.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// How a vertex follows its bones: the weighted sum of their transforms
// (linear blend skinning), or the weighted blend of their rotations and
// translations as dual-complex numbers, normalised, which keeps a blended
// vertex at its distance from the joint (DualComplex.h).
enum class SkinningMethod : std::uint8_t { Linear, DualComplex };

// How many threads a large mesh's Update may use, for every mesh (1 at
// start; less than 1 counts as 1). A mesh of more than one block of
// vertices is skinned block by block across them, each vertex by the same
// code as alone, so its bits do not depend on the count.
SKM_EXPORT void SetSkinningThreads(int threads);
SKM_EXPORT int SkinningThreads();

// Vertices skinned to a skeleton, by linear blend skinning unless told
// otherwise. The mesh only reads the skeleton, which must outlive it.
class SKM_EXPORT CSkinnedMesh {
public:
    // The built-in strip: for each of bones 0 to 3 one vertex a unit above
    // its rest joint and one a unit below, bound to that bone alone. Reads
    // nothing of the skeleton yet, which may still have no bones.
    explicit CSkinnedMesh(const CSkeleton& skeleton);
    // Any other vertices, copied, and optionally triangles over them, whose
    // edges the mesh lists (Edges): an edge two triangles share once, and
    // none naming a vertex that does not exist.
    CSkinnedMesh(const CSkeleton& skeleton, std::span<const MeshVertex> vertices,
                 std::span<const MeshTriangle> triangles = {});

    // Carries every vertex from its bind position into the current pose:
    // (the sum over its influences of weight x skinning) x bind, where a
    // bone's skinning matrix is world x inverseBind, worked out once an
    // Update for each bone the vertices name (the palette), as a 3D runtime
    // does. The positions go into SkinnedPositions(), packed. A vertex with
    // no influence keeps its bind position. Does nothing while the skeleton
    // has no bones. Allocates nothing.
    //
    // Influences beyond the four slots, bone indices outside the skeleton, and
    // negative influence counts never read outside the arrays: slots past the
    // fourth are not used, an unknown bone contributes nothing, and a negative
    // count counts as no influence.
    void Update();

    // Dual-complex skinning blends each vertex's bones' skinning transforms
    // (world x inverseBind) as dual-complex numbers, each turned to the
    // shorter arc from the first, normalised, and applies the rigid
    // transform they give to the bind position. A vertex with one bone
    // whose skinning transform is not rigid (a scale other than 1, or a
    // mirror), or whose numbers cancel out, is skinned linearly instead.
    void SetSkinning(SkinningMethod method) { method_ = method; }
    SkinningMethod Skinning() const { return method_; }

    // Moves the vertices' bind positions by `offsets`, one per vertex, from
    // the positions the mesh was made with; none (an empty span) gives those
    // back, bit for bit. The next Update skins from the moved positions.
    // Offsets of
    // another size than the mesh return false and move nothing. Allocates
    // only on the first deform (or in PrepareDeform).
    bool Deform(std::span<const Point2D> offsets);
    // Makes the room a deform needs now, so that none allocates.
    void PrepareDeform();

    // The vertices as made (or deformed), their skinnedX and skinnedY the
    // last Update's positions: copied into the records here, the first time
    // they are asked for after an Update, so that Update writes only the
    // packed positions. Like Update, that first call is not to be made from
    // two threads at once.
    std::span<const MeshVertex> Vertices() const;
    // The last Update's position of each vertex, packed (before the first,
    // the skinned position its record was made with).
    std::span<const Point2D> SkinnedPositions() const { return skinned_; }
    std::span<const MeshTriangle> Triangles() const { return triangles_; }

    // A side of the triangles, between two vertices of the mesh.
    struct Edge {
        std::int32_t a;
        std::int32_t b;
    };
    // Each edge of the triangles once, lower index first, sorted by the
    // first index and then the second. The built-in strip has none.
    std::span<const Edge> Edges() const { return edges_; }

    // What skinning one pose needs beyond the mesh's bind data: each bone
    // the vertices name, as that pose has it. An instance of a character
    // owns one, made by the character's mesh.
    class PoseScratch {
    private:
        friend class CSkinnedMesh;
        // Four floats operated on lane by lane, each lane exactly as a float is.
        typedef float Quad __attribute__((vector_size(16)));
        // A bone's skinning matrix, world x inverseBind, by columns: the
        // images of the x and y axes side by side, then of the origin
        // (m02, m12, 0, 0).
        struct Skinning {
            Quad axes;
            Quad origin;
        };
        std::vector<Skinning> palette;    // each bone the vertices name
        std::vector<Quad> duals;          // for dual-complex skinning: c, s, d0, d1
        std::vector<std::uint8_t> rigid;  // and whether that transform is rigid
        bool allRigid = true;
        // For a pose deformed on its own: its vertices' bind positions.
        std::vector<Point2D> binds;
    };
    // `deforms`: room for SkinInto's offsets too.
    PoseScratch MakeScratch(bool deforms = false) const;
    // The heap MakeScratch's scratch holds for a mesh of `vertices` whose
    // influences are `influences` (InfluenceSlots) over `usedBones`
    // (UsedBones) bones.
    static std::size_t ScratchHeapBytes(std::size_t usedBones, std::size_t vertices,
                                        std::size_t influences, bool deforms);
    // Every bone some vertex names, once each, in index order: the bones a
    // pose's scratch keeps. And every vertex's influences counted, up to
    // the slots a vertex has.
    static std::vector<std::int32_t> UsedBones(std::span<const MeshVertex> vertices);
    static std::size_t InfluenceSlots(std::span<const MeshVertex> vertices);

    // Binds the mesh to its skeleton as it is now, which the first Update
    // after the skeleton is built does anyway.
    void Bind() { BindToSkeleton(); }
    // The skeleton the mesh is skinned to.
    const CSkeleton& Skeleton() const { return *skeleton_; }

    // Many instances of one character share its mesh: each owns only a
    // pose, a scratch and its skinned positions. SkinInto skins the mesh's
    // vertices to `pose` into `out`, one point per vertex, with the bits
    // Update gives for that pose, on the calling thread. `pose` must be a
    // copy of the mesh's skeleton (the same bind stamp) after Bind, and
    // `out` the mesh's size, and the mesh not deformed since its last Update;
    // otherwise nothing is written and it returns false. It reads the mesh and writes only
    // `scratch` and `out`, so instances may be skinned on many threads at once. Allocates nothing.
    //
    // `offsets` (one per vertex; none for none) deform this pose alone: the
    // vertices are skinned from the bind positions the mesh was made with
    // (wherever Deform has moved its own), moved by them into the scratch
    // (made by MakeScratch(true)), so with the bits the mesh's Update gives
    // after Deform(offsets).
    bool SkinInto(const CSkeleton& pose, PoseScratch& scratch, std::span<Point2D> out,
                  std::span<const Point2D> offsets = {}) const;

    // The vertices of the built-in strip, as the first constructor binds them.
    static std::vector<MeshVertex> BuiltInVertices();

private:
    // Marks a vertex with no influence at all, which keeps its bind position
    // (unlike one whose every influence names an unknown bone, which sums to
    // the origin).
    static constexpr std::uint8_t kKeepsBindPosition = 0xFF;

    // Fills the influences and their counts from the skeleton's bones,
    // unless they are still those of the last time.
    void BindToSkeleton();
    // Sizes the arrays the binding fills for the vertices.
    void ReserveBinding();
    // Vertices a thread skins at a time; and where each block's influences
    // start.
    static constexpr std::size_t kBlock = 2048;
    std::vector<std::size_t> blockStarts_;

    const CSkeleton* skeleton_;
    mutable std::vector<MeshVertex> vertices_;  // their skinned positions filled by Vertices()
    std::vector<MeshTriangle> triangles_;
    std::vector<Edge> edges_;  // each edge of the triangles once, lower index first

    // Where the skinning loop reads, each in an array of its own: every
    // vertex's bind position and how many influences on known bones it has
    // (or kKeepsBindPosition); and those influences vertex after vertex,
    // each its bone's place in usedBones_ (in 16 bits where fewer than
    // 65 537 bones are named, in 32 otherwise) and its weight as stored.
    // Derived from the skeleton as it was at `boundStamp_`.
    std::vector<Point2D> binds_;
    std::vector<std::uint8_t> influenceCounts_;
    std::vector<std::uint16_t> influenceBones_;
    std::vector<std::uint32_t> wideInfluenceBones_;
    std::vector<float> influenceWeights_;
    std::uint64_t boundStamp_ = 0;
    // The positions of the last Update, and whether the records' copies of
    // them are behind.
    std::vector<Point2D> skinned_;
    mutable bool recordsBehind_ = false;

    // The bind positions the mesh was made with, kept from the first
    // Deform on; and whether the vertices were deformed since the last
    // Update, and are deformed at all.
    std::vector<Point2D> rigPositions_;
    bool deformPending_ = false;
    bool deformed_ = false;  // the vertices' own bind positions moved by a Deform

    // The bones the vertices name, ascending: the ones a scratch holds.
    std::vector<std::int32_t> usedBones_;

    SkinningMethod method_ = SkinningMethod::Linear;
    // The scratch of the mesh's own skeleton's pose.
    PoseScratch scratch_;

    // Fills `scratch` from `pose`: each used bone's skinning matrix and, for
    // dual-complex skinning, that transform as a number.
    void LoadPose(const CSkeleton& pose, PoseScratch& scratch) const;
    // Skins vertices [first, last), whose influences start at `influence`,
    // from `scratch` and the bind positions `binds` into `out`, each array
    // indexed by vertex.
    void SkinRange(const PoseScratch& scratch, std::size_t first, std::size_t last,
                   std::size_t influence, const Point2D* binds, Point2D* out) const;
    // The arrays the linear loop reads, and where it writes.
    LinearSkinningArrays Arrays(const PoseScratch& scratch, const Point2D* binds,
                                Point2D* out) const;
};

}  // namespace skm
