#include "viewer/edit/Rebind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skm/skeleton/Skeleton.h"

namespace skm {

namespace {

CSkeleton RestSkeleton(const Rig& rig) {
    CSkeleton skeleton(rig.bones, rig.bind);
    skeleton.Init();
    return skeleton;
}

bool SameBits(const Matrix2D& a, const Matrix2D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// w x m, added into `sum`.
void AddWeighted(Matrix2D& sum, const Matrix2D& m, float w) {
    sum.m00 += w * m.m00;
    sum.m01 += w * m.m01;
    sum.m02 += w * m.m02;
    sum.m10 += w * m.m10;
    sum.m11 += w * m.m11;
    sum.m12 += w * m.m12;
}

bool Invertible(const Matrix2D& m) {
    const float det = m.m00 * m.m11 - m.m01 * m.m10;
    return det != 0.0f && std::isfinite(det);
}

bool Finite(Point2D p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::vector<Matrix2D> RestSkinning(const Rig& rig) {
    std::vector<Matrix2D> skinning;
    if (rig.bones.empty()) return skinning;
    const CSkeleton skeleton = RestSkeleton(rig);
    const auto bones = skeleton.Bones();
    const auto inverse = skeleton.InverseBind();
    skinning.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        skinning.push_back(Multiply(bones[i].world, inverse[i]));
    }
    return skinning;
}

std::vector<Matrix2D> RestWorld(const Rig& rig) {
    std::vector<Matrix2D> world;
    if (rig.bones.empty()) return world;
    const CSkeleton skeleton = RestSkeleton(rig);
    for (const Bone& bone : skeleton.Bones()) world.push_back(bone.world);
    return world;
}

void RebindAtRest(Rig& rig, const std::vector<Matrix2D>& before, std::vector<MovedVertex>& moved) {
    if (rig.bind == BindFrame::World) return;
    const std::vector<Matrix2D> after = RestSkinning(rig);
    const std::size_t bones = after.size();
    if (before.size() != bones) return;

    // Per bone: whether its transform changed, and for a vertex bound to it
    // alone, the one matrix that carries the old bind position to the new.
    std::vector<std::uint8_t> changed(bones);
    std::vector<Matrix2D> alone(bones);
    bool any = false;
    for (std::size_t i = 0; i < bones; ++i) {
        changed[i] = !SameBits(before[i], after[i]);
        any = any || changed[i];
        if (changed[i] && Invertible(after[i])) {
            alone[i] = Multiply(AffineInverse(after[i]), before[i]);
        } else {
            alone[i] = MATRIX2D_IDENTITY;
        }
    }
    if (!any) return;

    const auto known = [bones](std::int32_t bone) {
        return bone >= 0 && static_cast<std::size_t>(bone) < bones;
    };
    for (std::size_t v = 0; v < rig.vertices.size(); ++v) {
        MeshVertex& vertex = rig.vertices[v];
        const int count = vertex.influenceCount < 0 ? 0 : std::min(vertex.influenceCount, 4);
        bool reached = false;
        for (int k = 0; k < count; ++k) {
            const std::int32_t bone = vertex.boneIndex[k];
            reached = reached || (known(bone) && changed[static_cast<std::size_t>(bone)]);
        }
        if (!reached) continue;
        const Point2D bind{vertex.x, vertex.y};
        Point2D rebound;
        if (count == 1) {
            if (vertex.weight[0] == 0.0f) continue;
            rebound = TransformPoint(alone[static_cast<std::size_t>(vertex.boneIndex[0])], bind);
        } else {
            Matrix2D old{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            Matrix2D now{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < count; ++k) {
                const std::int32_t bone = vertex.boneIndex[k];
                if (!known(bone)) continue;
                AddWeighted(old, before[static_cast<std::size_t>(bone)], vertex.weight[k]);
                AddWeighted(now, after[static_cast<std::size_t>(bone)], vertex.weight[k]);
            }
            if (!Invertible(now)) continue;
            rebound = TransformPoint(AffineInverse(now), TransformPoint(old, bind));
        }
        if (!Finite(rebound)) continue;
        moved.push_back({static_cast<std::uint32_t>(v), vertex.x, vertex.y});
        vertex.x = rebound.x;
        vertex.y = rebound.y;
    }
}

Point2D ShownAtRest(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning) {
    const int count = std::min(std::max(vertex.influenceCount, 0), 4);
    if (count == 0) return {vertex.x, vertex.y};
    Matrix2D sum{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        const std::int32_t bone = vertex.boneIndex[k];
        if (bone < 0 || static_cast<std::size_t>(bone) >= skinning.size()) continue;
        const Matrix2D& m = skinning[static_cast<std::size_t>(bone)];
        const float w = vertex.weight[k];
        sum.m00 += w * m.m00;
        sum.m01 += w * m.m01;
        sum.m02 += w * m.m02;
        sum.m10 += w * m.m10;
        sum.m11 += w * m.m11;
        sum.m12 += w * m.m12;
    }
    return TransformPoint(sum, {vertex.x, vertex.y});
}

bool BindShowing(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning, Point2D shown,
                 Point2D& bind) {
    const int count = std::min(std::max(vertex.influenceCount, 0), 4);
    Matrix2D sum{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        const std::int32_t bone = vertex.boneIndex[k];
        if (bone < 0 || static_cast<std::size_t>(bone) >= skinning.size()) continue;
        const Matrix2D& m = skinning[static_cast<std::size_t>(bone)];
        const float w = vertex.weight[k];
        sum.m00 += w * m.m00;
        sum.m01 += w * m.m01;
        sum.m02 += w * m.m02;
        sum.m10 += w * m.m10;
        sum.m11 += w * m.m11;
        sum.m12 += w * m.m12;
    }
    const float det = sum.m00 * sum.m11 - sum.m01 * sum.m10;
    if (det == 0.0f || !std::isfinite(det)) return false;
    bind = TransformPoint(AffineInverse(sum), shown);
    return std::isfinite(bind.x) && std::isfinite(bind.y);
}

void RestorePositions(Rig& rig, const std::vector<MovedVertex>& moved) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        rig.vertices[it->index].x = it->x;
        rig.vertices[it->index].y = it->y;
    }
}

void RestoreVertices(Rig& rig, const std::vector<VertexChange>& changed) {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        rig.vertices[it->index] = it->vertex;
    }
}

}  // namespace skm
