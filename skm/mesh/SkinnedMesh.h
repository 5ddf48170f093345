#pragma once

#include <span>
#include <vector>

#include "skm/mesh/DualComplex.h"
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
void SetSkinningThreads(int threads);
int SkinningThreads();

// Vertices skinned to a skeleton, by linear blend skinning unless told
// otherwise. The mesh only reads the skeleton, which must outlive it.
class CSkinnedMesh {
private:
    // One influence as Update applies it: the bone (its place in
    // usedBones_), its weight, and the vertex in that bone's rest frame
    // (inverseBind x bind).
    struct BoundInfluence {
        std::int32_t usedBone;
        float weight;
        Point2D local;
    };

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
    // the sum over its influences of weight x (world x (inverseBind x bind)).
    // A vertex with no influence keeps its bind position. Does nothing while
    // the skeleton has no bones. Allocates nothing.
    //
    // inverseBind x bind, the vertex in the bone's rest frame, is fixed once
    // the skeleton is built, so the first Update after that computes it once
    // per influence (into storage sized when the mesh was made) and every
    // Update then applies only `world`: the same operations on the same
    // values, so the same bits.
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
    // Linear, the default, is every bit what it always was.
    void SetSkinning(SkinningMethod method) { method_ = method; }
    SkinningMethod Skinning() const { return method_; }

    // Moves the vertices' bind positions by `offsets`, one per vertex, from
    // the positions the mesh was made with; none (an empty span) gives those
    // back, bit for bit. The next Update skins from the moved positions,
    // binding again only the blocks of vertices that moved. Offsets of
    // another size than the mesh return false and move nothing. Allocates
    // only on the first deform (or in PrepareDeform).
    bool Deform(std::span<const Point2D> offsets);
    // Makes the room a deform needs now, so that none allocates.
    void PrepareDeform();

    std::span<const MeshVertex> Vertices() const { return vertices_; }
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
        // Two floats operated on lane by lane, each lane exactly as a float is.
        typedef float Pair __attribute__((vector_size(8)));
        // A world matrix by columns: the images of the x axis, of the y axis
        // and of the origin.
        struct Columns {
            Pair x;
            Pair y;
            Pair t;
        };
        // For dual-complex skinning: c, s, d0, d1.
        typedef float Quad __attribute__((vector_size(16)));
        std::vector<Columns> columns;
        std::vector<Quad> duals;          // each bone's skinning transform as a number
        std::vector<std::uint8_t> rigid;  // and whether that transform is rigid
        bool allRigid = true;
        // For a pose deformed on its own: its vertices' bind positions and
        // their influences bound from them.
        std::vector<Point2D> binds;
        std::vector<BoundInfluence> influences;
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
    // (wherever Deform has moved its own), moved by them and bound anew into
    // the scratch (made by MakeScratch(true)) by Update's operations, so
    // with the bits the mesh's Update gives after Deform(offsets).
    bool SkinInto(const CSkeleton& pose, PoseScratch& scratch, std::span<Point2D> out,
                  std::span<const Point2D> offsets = {}) const;

    // The vertices of the built-in strip, as the first constructor binds them.
    static std::vector<MeshVertex> BuiltInVertices();

private:
    // Marks a vertex with no influence at all, which keeps its bind position
    // (unlike one whose every influence names an unknown bone, which sums to
    // the origin).
    static constexpr std::uint8_t kKeepsBindPosition = 0xFF;

    // Fills influences_ and influenceCounts_ from the skeleton's inverse bind
    // matrices, unless they are still those of the last time.
    void BindToSkeleton();
    // Sizes influences_ and influenceCounts_ for the vertices.
    void ReserveBinding();
    // Vertices a thread skins at a time; and where each block's influences
    // start in influences_.
    static constexpr std::size_t kBlock = 2048;
    std::vector<std::size_t> blockStarts_;

    const CSkeleton* skeleton_;
    std::vector<MeshVertex> vertices_;
    std::vector<MeshTriangle> triangles_;
    std::vector<Edge> edges_;  // each edge of the triangles once, lower index first

    // The influences on known bones, vertex after vertex, and how many each
    // vertex has (or kKeepsBindPosition); derived from the skeleton as it was
    // at `boundStamp_`.
    std::vector<BoundInfluence> influences_;
    std::vector<std::uint8_t> influenceCounts_;
    std::uint64_t boundStamp_ = 0;

    // The bind positions the mesh was made with, kept from the first
    // Deform on; which blocks of vertices a deform has moved since they
    // were last bound; and whether any has.
    std::vector<Point2D> rigPositions_;
    std::vector<std::uint8_t> deformedBlocks_;
    bool deformPending_ = false;
    bool deformed_ = false;  // the vertices' own bind positions moved by a Deform

    // The bones the vertices name, ascending: the ones a scratch holds.
    std::vector<std::int32_t> usedBones_;

    SkinningMethod method_ = SkinningMethod::Linear;
    // The scratch of the mesh's own skeleton's pose.
    PoseScratch scratch_;

    // Fills `scratch` from `pose`: each used bone's world matrix by columns
    // and, for dual-complex skinning, its skinning transform as a number.
    void LoadPose(const CSkeleton& pose, PoseScratch& scratch) const;
    // Skins vertices [first, last), whose bound influences start at
    // `influence`, from `scratch`, each position given to `out(i, x, y)`;
    // their bind positions are `binds`' (one per vertex), or the vertices'
    // own where it is null.
    template <class Out>
    void SkinRange(const PoseScratch& scratch, std::size_t first, std::size_t last,
                   const BoundInfluence* influence, Out out, const Point2D* binds = nullptr) const;
    // Skins `v` from its `count` influences by dual-complex blending; false
    // (and nothing given to `out`) where it must be skinned linearly instead.
    template <class Out>
    bool SkinDualComplex(const PoseScratch& scratch, const BoundInfluence* influence,
                         std::uint8_t count, std::size_t i, Out out, const Point2D* binds) const;
    // The same for four vertices in a row from `i` with `count` influences
    // each, one to a lane, each lane's operations those of SkinDualComplex
    // in its order, so each vertex gets the same bits; false (and nothing
    // given) where one of them must be skinned on its own.
    template <class Out>
    bool SkinDualComplexFour(const PoseScratch& scratch, const BoundInfluence* influence,
                             std::uint8_t count, std::size_t i, Out out,
                             const Point2D* binds) const;
};

}  // namespace skm
