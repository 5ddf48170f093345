/*
 * Keeps a mesh's vertices bound to a skeleton and computes their skinned positions for a pose. The
 * constructors size every array; Update then packs the influences when the skeleton's bind stamp
 * has changed, loads the used bones' matrices into the scratch, and skins the vertices in one run
 * or in blocks across threads. SkinInto does the same for another pose into the caller's arrays
 * without changing the mesh, and so relies on an Update having bound it first. Deform moves the
 * bind positions, which the next Update skins. Skinned positions live in a packed array and reach
 * the vertex records only when Vertices is called.
 */
#include "skm/mesh/SkinnedMesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "skm/mesh/DualComplexSkinning.h"
#include "skm/skeleton/HeapBlock.h"

namespace skm {

namespace {

std::atomic<int> g_skinningThreads{1};

constexpr int kBuiltInPairs = 4;
constexpr std::int32_t kMaxInfluences = 4;

MeshVertex BoundToOneBone(float x, float y, std::int32_t bone) {
    MeshVertex v{};
    v.x = x;
    v.y = y;
    v.boneIndex[0] = bone;
    v.weight[0] = 1.0f;
    v.influenceCount = 1;
    return v;
}

}  // namespace

// Eight vertices in pairs at y = 1 and y = -1, with x = 0, 2, 4, 6 for bones 0 to 3.
std::vector<MeshVertex> CSkinnedMesh::BuiltInVertices() {
    std::vector<MeshVertex> vertices;
    vertices.reserve(2 * kBuiltInPairs);
    for (std::int32_t i = 0; i < kBuiltInPairs; ++i) {
        const float x = 2.0f * static_cast<float>(i);
        vertices.push_back(BoundToOneBone(x, 1.0f, i));
        vertices.push_back(BoundToOneBone(x, -1.0f, i));
    }
    return vertices;
}

CSkinnedMesh::CSkinnedMesh(const CSkeleton& skeleton)
    : skeleton_(&skeleton), vertices_(BuiltInVertices()) {
    ReserveBinding();
}

// Copies the vertices and triangles, and derives each edge once from the triangles, however many
// of them share it.
CSkinnedMesh::CSkinnedMesh(const CSkeleton& skeleton, std::span<const MeshVertex> vertices,
                           std::span<const MeshTriangle> triangles)
    : skeleton_(&skeleton),
      vertices_(vertices.begin(), vertices.end()),
      triangles_(triangles.begin(), triangles.end()) {
    const auto count = static_cast<std::int32_t>(vertices_.size());
    for (const MeshTriangle& t : triangles_) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = t.v[k];
            const std::int32_t b = t.v[(k + 1) % 3];
            // An edge with an index outside the mesh, or with both ends the same, is left out; the
            // triangle's other edges may still count.
            if (a < 0 || b < 0 || a >= count || b >= count || a == b) continue;
            // Smaller index first, so that both directions of a shared edge compare equal:
            // triangles 0 1 2 and 2 1 3 each give {1, 2}.
            edges_.push_back({std::min(a, b), std::max(a, b)});
        }
    }
    // std::unique drops only neighbouring duplicates, so the edges have to be sorted first.
    std::sort(edges_.begin(), edges_.end(),
              [](Edge l, Edge r) { return l.a != r.a ? l.a < r.a : l.b < r.b; });
    edges_.erase(std::unique(edges_.begin(), edges_.end(),
                             [](Edge l, Edge r) { return l.a == r.a && l.b == r.b; }),
                 edges_.end());
    ReserveBinding();
}

// Counts the slots in use whatever bones they name, so it is an upper bound on what BindToSkeleton
// packs, which leaves unknown bones out.
std::size_t CSkinnedMesh::InfluenceSlots(std::span<const MeshVertex> vertices) {
    std::size_t slots = 0;
    for (const MeshVertex& v : vertices) {
        slots +=
            static_cast<std::size_t>(std::clamp(v.influenceCount, std::int32_t{0}, kMaxInfluences));
    }
    return slots;
}

// The sorted, distinct, non-negative bones the influences name. An influence's packed bone is a
// place in this list, not a skeleton index, and both LoadPose and BindToSkeleton depend on the
// order.
std::vector<std::int32_t> CSkinnedMesh::UsedBones(std::span<const MeshVertex> vertices) {
    // Bounded by the vertices, whatever indices they hold.
    std::vector<std::int32_t> used;
    for (const MeshVertex& v : vertices) {
        const std::int32_t count = std::clamp(v.influenceCount, std::int32_t{0}, kMaxInfluences);
        for (std::int32_t k = 0; k < count; ++k) {
            if (v.boneIndex[k] >= 0) used.push_back(v.boneIndex[k]);
        }
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

// Has to follow MakeScratch vector by vector: palette, duals and rigid flags for each used bone,
// and bind positions only for a deform.
std::size_t CSkinnedMesh::ScratchHeapBytes(std::size_t usedBones, std::size_t vertices,
                                           std::size_t influences, bool deforms) {
    (void)influences;  // a pose's own bind positions are all a deform needs
    std::size_t bytes = HeapBlockBytes<PoseScratch::Skinning>(usedBones) +
                        HeapBlockBytes<PoseScratch::Quad>(usedBones) +
                        HeapBlockBytes<std::uint8_t>(usedBones);
    if (deforms) bytes += HeapBlockBytes<Point2D>(vertices);
    return bytes;
}

void CSkinnedMesh::ReserveBinding() {
    // Sized, not just reserved, so that a copy of the mesh keeps the room.
    const std::size_t slots = InfluenceSlots(vertices_);
    // The bones whose skinning matrices Update keeps.
    usedBones_ = UsedBones(vertices_);
    // The largest place is one less than the size, so 65536 used bones still fit 16 bits. Only one
    // of the two arrays is given room, and which one is non-empty later tells the width.
    if (usedBones_.size() <= std::size_t{UINT16_MAX} + 1) {
        influenceBones_.resize(slots);
    } else {
        wideInfluenceBones_.resize(slots);
    }
    influenceWeights_.resize(slots);
    influenceCounts_.resize(vertices_.size());
    binds_.resize(vertices_.size());
    skinned_.resize(vertices_.size());
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        binds_[i] = {vertices_[i].x, vertices_[i].y};
        skinned_[i] = {vertices_[i].skinnedX, vertices_[i].skinnedY};
    }
    // Rounded up, so that a last block that is not full has a start too.
    blockStarts_.resize((vertices_.size() + kBlock - 1) / kBlock + 1);
    // Comes last because the scratch is sized from usedBones_.
    scratch_ = MakeScratch();
}

// Without `deforms` the bind positions stay empty, and SkinInto then accepts the scratch only
// where it can read the mesh's own.
CSkinnedMesh::PoseScratch CSkinnedMesh::MakeScratch(bool deforms) const {
    PoseScratch scratch;
    if (deforms) scratch.binds.resize(vertices_.size());
    scratch.palette.resize(usedBones_.size());
    scratch.duals.resize(usedBones_.size());
    scratch.rigid.resize(usedBones_.size());
    return scratch;
}

// Copies the skinned positions into the records at the first call after an Update, so that updates
// nobody reads through here skip that cost. It writes although const, so that first call must not
// overlap another.
std::span<const MeshVertex> CSkinnedMesh::Vertices() const {
    if (recordsBehind_) {
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            vertices_[i].skinnedX = skinned_[i].x;
            vertices_[i].skinnedY = skinned_[i].y;
        }
        recordsBehind_ = false;
    }
    return vertices_;
}

// Fills the scratch for one pose: the matrices in either method, the rigid flags and dual-complex
// numbers only where the method needs them. Entry j belongs to usedBones_[j].
void CSkinnedMesh::LoadPose(const CSkeleton& pose, PoseScratch& scratch) const {
    const std::span<const Bone> bones = pose.Bones();
    const std::span<const Matrix2D> inverseBind = pose.InverseBind();
    const std::size_t known = std::min(bones.size(), inverseBind.size());
    // Each skinning matrix the influences name. The bones past the
    // skeleton's last are named by no bound influence.
    for (std::size_t j = 0; j < usedBones_.size(); ++j) {
        const auto b = static_cast<std::size_t>(usedBones_[j]);
        // The list is ascending, so every later bone is past the end too. Their entries keep what
        // they held.
        if (b >= known) break;
        const Matrix2D m = Multiply(bones[b].world, inverseBind[b]);
        scratch.palette[j] = {PoseScratch::Quad{m.m00, m.m10, m.m01, m.m11},
                              PoseScratch::Quad{m.m02, m.m12, 0.0f, 0.0f}};
    }
    if (method_ != SkinningMethod::DualComplex) return;
    // A frame whose axes are of length 1 and at right angles, to within
    // what rounding leaves of a rotation, with no mirror.
    constexpr float kRigid = 1e-4f;
    // Set again on each call, since the scratch is reused and one bone that is not rigid would
    // otherwise keep it false.
    scratch.allRigid = true;
    for (std::size_t j = 0; j < usedBones_.size(); ++j) {
        const auto b = static_cast<std::size_t>(usedBones_[j]);
        if (b >= known) break;
        const Matrix2D m = Multiply(bones[b].world, inverseBind[b]);
        const float xx = m.m00 * m.m00 + m.m10 * m.m10;
        const float yy = m.m01 * m.m01 + m.m11 * m.m11;
        const float xy = m.m00 * m.m01 + m.m10 * m.m11;
        const float det = m.m00 * m.m11 - m.m01 * m.m10;
        // A scale of 1.01 gives xx = 1.0201 and fails the first test; a mirror with m00 = 1 and
        // m11 = -1 passes the first three but has det = -1. NaN fails every comparison, so it
        // counts as not rigid.
        scratch.rigid[j] = std::fabs(xx - 1.0f) < kRigid && std::fabs(yy - 1.0f) < kRigid &&
                           std::fabs(xy) < kRigid && det > 0.0f;
        scratch.allRigid = scratch.allRigid && scratch.rigid[j];
        const DualComplex q = DualComplex::FromRigid(m);
        scratch.duals[j] = PoseScratch::Quad{q.c, q.s, q.d0, q.d1};
    }
}

// Packs the known influences of all vertices end to end, in vertex order, and records where each
// block starts. The work is repeated only when the bind stamp changes.
void CSkinnedMesh::BindToSkeleton() {
    deformPending_ = false;  // a deform moves only bind positions, which nothing derives from
    if (skeleton_->BindStamp() == boundStamp_) return;
    const std::size_t boneCount =
        std::min(skeleton_->Bones().size(), skeleton_->InverseBind().size());
    const bool wide = !wideInfluenceBones_.empty();
    std::size_t next = 0;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        // Taken before this vertex packs anything, so it is the cursor SkinRange needs to begin at
        // this block.
        if (i % kBlock == 0) blockStarts_[i / kBlock] = next;
        const MeshVertex& v = vertices_[i];
        const std::int32_t count = std::clamp(v.influenceCount, std::int32_t{0}, kMaxInfluences);
        // A vertex with no influences stays at its bind position. One whose influences all name
        // unknown bones gets a count of 0 instead, and linear skinning puts it at the origin.
        if (count == 0) {
            influenceCounts_[i] = kKeepsBindPosition;
            continue;
        }
        std::uint8_t known = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const auto b = static_cast<std::size_t>(v.boneIndex[k]);
            // An unknown bone adds nothing to the sum, so it is left out.
            // Negative indices wrap to huge values too.
            if (b >= boneCount) continue;
            // An exact match is certain: UsedBones took every non-negative index from these same
            // slots.
            const auto used = static_cast<std::size_t>(
                std::lower_bound(usedBones_.begin(), usedBones_.end(), v.boneIndex[k]) -
                usedBones_.begin());
            if (wide) {
                wideInfluenceBones_[next] = static_cast<std::uint32_t>(used);
            } else {
                influenceBones_[next] = static_cast<std::uint16_t>(used);
            }
            // Weights are not rescaled when a bone is left out: weights 0.75 and 0.25 with the
            // second bone unknown leave 0.75 alone.
            influenceWeights_[next] = v.weight[k];
            ++next;
            ++known;
        }
        influenceCounts_[i] = known;
    }
    boundStamp_ = skeleton_->BindStamp();
}

namespace {

// Unlike ==, tells -0 from 0 and finds a NaN equal to itself when the bits match.
bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

// Saves the undeformed positions once, before Deform first overwrites them. Later calls return at
// once, so moved positions are never taken for the rig's.
void CSkinnedMesh::PrepareDeform() {
    if (!rigPositions_.empty() || vertices_.empty()) return;
    rigPositions_.resize(vertices_.size());
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        rigPositions_[i] = {vertices_[i].x, vertices_[i].y};
    }
}

// Offsets are measured from the rig's positions, so calls replace one another rather than add up:
// 1 and then 2 leaves a vertex 2 away. An empty span restores the rig; a span of the wrong size
// returns false and changes nothing.
bool CSkinnedMesh::Deform(std::span<const Point2D> offsets) {
    if (!offsets.empty() && offsets.size() != vertices_.size()) return false;
    if (offsets.empty() && !deformed_) return true;  // at the rig's positions already
    PrepareDeform();
    deformed_ = !offsets.empty();
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        const Point2D rig = rigPositions_[i];
        // No offsets: the rig's own bits back, not rig + 0 (which turns -0 to 0).
        const Point2D at =
            offsets.empty() ? rig : Point2D{rig.x + offsets[i].x, rig.y + offsets[i].y};
        MeshVertex& v = vertices_[i];
        if (SameBits(v.x, at.x) && SameBits(v.y, at.y)) continue;
        v.x = at.x;
        v.y = at.y;
        binds_[i] = at;
        // Set only when some position really changed. SkinInto refuses to run until the next
        // Update clears it.
        deformPending_ = true;
    }
    return true;
}

// Passes exactly one width of bone places and null for the other, which is how the skinning loops
// tell them apart. The pointers are borrowed, so they hold only while the mesh's and scratch's
// vectors are not resized.
LinearSkinningArrays CSkinnedMesh::Arrays(const PoseScratch& scratch, const Point2D* binds,
                                          Point2D* out) const {
    static_assert(sizeof(PoseScratch::Skinning) == 8 * sizeof(float));
    const bool wide = !wideInfluenceBones_.empty();
    return {reinterpret_cast<const float*>(scratch.palette.data()),
            influenceCounts_.data(),
            wide ? nullptr : influenceBones_.data(),
            wide ? wideInfluenceBones_.data() : nullptr,
            influenceWeights_.data(),
            binds,
            out,
            kKeepsBindPosition};
}

// Needs LoadPose to have filled `scratch` under the current method, and `influence` to be where
// vertex `first`'s influences start.
void CSkinnedMesh::SkinRange(const PoseScratch& scratch, std::size_t first, std::size_t last,
                             std::size_t influence, const Point2D* binds, Point2D* out) const {
    const LinearSkinningArrays linear = Arrays(scratch, binds, out);
    if (method_ != SkinningMethod::DualComplex) {
        SkinLinear(linear, first, last, influence, CurrentSkinningPath());
        return;
    }
    static_assert(sizeof(PoseScratch::Quad) == 4 * sizeof(float));
    const DualComplexSkinningArrays dual{linear,
                                         reinterpret_cast<const float*>(scratch.duals.data()),
                                         scratch.rigid.data(), scratch.allRigid};
    SkinDualComplex(dual, first, last, influence, CurrentSkinningPath());
}

// Binding comes before loading and skinning, since the loops read the packed influences. With no
// bones it returns early and the last skinned positions stay.
void CSkinnedMesh::Update() {
    if (skeleton_->Bones().empty()) return;
    BindToSkeleton();
    LoadPose(*skeleton_, scratch_);
    recordsBehind_ = true;
    const std::size_t blocks = (vertices_.size() + kBlock - 1) / kBlock;
    // No more threads than blocks, and a mesh of a single block stays on the calling thread.
    const int threads = blocks > 1 ? std::min<int>(SkinningThreads(), static_cast<int>(blocks)) : 1;
    if (threads <= 1) {
        SkinRange(scratch_, 0, vertices_.size(), 0, binds_.data(), skinned_.data());
        return;
    }
    // Blocks of vertices, each from where its influences start: every
    // vertex skinned by the same code as alone, so the same bits whatever
    // the threads. Handed out as threads come free, so that a thread the
    // system sets aside holds up no more than its block.
#if SKM_HAVE_OPENMP
#pragma omp parallel for schedule(dynamic) num_threads(threads)
#endif
    // Blocks share only data they read, and each writes its own run of skinned_, so they need no
    // locking.
    for (std::size_t block = 0; block < blocks; ++block) {
        SkinRange(scratch_, block * kBlock, std::min(vertices_.size(), (block + 1) * kBlock),
                  blockStarts_[block], binds_.data(), skinned_.data());
    }
}

// Skins into `out` using only the caller's scratch, so calls with separate scratches and outputs
// can run side by side while nothing changes the mesh. Returns false, with nothing written, when a
// size or the binding does not fit.
bool CSkinnedMesh::SkinInto(const CSkeleton& pose, PoseScratch& scratch, std::span<Point2D> out,
                            std::span<const Point2D> offsets) const {
    // With no offsets and no deform in force, binds_ already holds the rig's positions and is read
    // in place, with no copy.
    const bool own = offsets.empty() && !deformed_;
    // The stamps must match because the packed influences were filtered against the bound
    // skeleton's bones; a pose with another stamp may know fewer or different ones.
    if (boundStamp_ == 0 || deformPending_ || pose.BindStamp() != boundStamp_ ||
        pose.Bones().empty() || out.size() != vertices_.size() ||
        scratch.palette.size() != usedBones_.size() ||
        (!offsets.empty() && offsets.size() != vertices_.size()) ||
        (!own && scratch.binds.size() != vertices_.size())) {
        return false;
    }
    LoadPose(pose, scratch);
    if (own) {
        SkinRange(scratch, 0, vertices_.size(), 0, binds_.data(), out.data());
        return true;
    }
    // The bind positions the mesh was made with, moved by these offsets, as
    // Deform moves the mesh's own.
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        // While PrepareDeform has saved nothing, binds_ still holds the rig's positions. Empty
        // offsets on a deformed mesh therefore give the undeformed shape, not the mesh's current
        // one.
        const Point2D rig = rigPositions_.empty() ? binds_[i] : rigPositions_[i];
        scratch.binds[i] =
            offsets.empty() ? rig : Point2D{rig.x + offsets[i].x, rig.y + offsets[i].y};
    }
    SkinRange(scratch, 0, vertices_.size(), 0, scratch.binds.data(), out.data());
    return true;
}

// Zero and negative requests become 1, so Update can use the value as a thread count as it is.
void SetSkinningThreads(int threads) { g_skinningThreads = std::max(threads, 1); }

int SkinningThreads() { return g_skinningThreads; }

}  // namespace skm
