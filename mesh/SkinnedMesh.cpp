/*
 * Holds vertices tied to a skeleton's bones and moves them with its pose. Update reads the
 * skeleton's current world and inverse bind matrices and writes each vertex's skinned position
 * beside its untouched bind position, so repeated calls do not drift. Render runs Update itself
 * before it draws a small mark per vertex.
 */
#include "mesh/SkinnedMesh.h"

#include <algorithm>

#include "draw/MapToScreen.h"

namespace {

constexpr float kVertexHalfExtent = 2.5f;
constexpr std::uint32_t kCyan = 0xFF00FFFF;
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

// Makes eight vertices, a pair at y 1 and -1 for each of bones 0 to 3, at x 0, 2, 4 and 6. The
// skeleton is kept by pointer, so it must outlive the mesh.
CSkinnedMesh::CSkinnedMesh(const CSkeleton& skeleton) : skeleton_(&skeleton) {
    vertices_.reserve(2 * kBuiltInPairs);
    for (std::int32_t i = 0; i < kBuiltInPairs; ++i) {
        const float x = 2.0f * static_cast<float>(i);
        vertices_.push_back(BoundToOneBone(x, 1.0f, i));
        vertices_.push_back(BoundToOneBone(x, -1.0f, i));
    }
}

CSkinnedMesh::CSkinnedMesh(const CSkeleton& skeleton, std::span<const MeshVertex> vertices)
    : skeleton_(&skeleton), vertices_(vertices.begin(), vertices.end()) {}

void CSkinnedMesh::Update() {
    const std::span<const Bone> bones = skeleton_->Bones();
    const std::span<const Matrix2D> inverseBind = skeleton_->InverseBind();
    if (bones.empty()) return;
    const std::size_t boneCount = std::min(bones.size(), inverseBind.size());

    for (MeshVertex& v : vertices_) {
        const std::int32_t count = std::clamp(v.influenceCount, std::int32_t{0}, kMaxInfluences);
        // Without influences the sum would put the vertex at the origin; it keeps its bind
        // position instead.
        if (count == 0) {
            v.skinnedX = v.x;
            v.skinnedY = v.y;
            continue;
        }
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (std::int32_t k = 0; k < count; ++k) {
            const auto b = static_cast<std::size_t>(v.boneIndex[k]);
            if (b >= boneCount) continue;  // negative indices wrap to huge values too
            // Into the bone's own frame at bind, then out by its present one. Weights are used as
            // given: halves of (2, 0) and (4, 2) make (3, 1).
            const Point2D local = TransformPoint(inverseBind[b], {v.x, v.y});
            const Point2D moved = TransformPoint(bones[b].world, local);
            sumX += v.weight[k] * moved.x;
            sumY += v.weight[k] * moved.y;
        }
        v.skinnedX = sumX;
        v.skinnedY = sumY;
    }
}

void CSkinnedMesh::Render(IDraw& draw) {
    Update();
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    for (const MeshVertex& v : vertices_) {
        const ScreenPoint p = MapToScreen(centre, v.skinnedX, v.skinnedY);
        draw.DrawRect(p.x, p.y, kVertexHalfExtent, kVertexHalfExtent, kCyan);
    }
}
