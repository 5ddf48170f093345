/*
 * Finds the matrices that carry vertices from bind to shown position at rest, and uses them to
 * hold the picture still while bones change. A caller takes RestSkinning before its edit, changes
 * the bones, then hands that snapshot to RebindAtRest, which works out new bind positions and logs
 * the old ones for RestorePositions. BlendedAtRest is the shared core: ShownAtRest applies its
 * matrix and BindShowing inverts it, so the two undo each other only when given the same
 * influences, skinning and method.
 */
#include "viewer/edit/Rebind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skm/mesh/DualComplex.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

namespace {

// Built anew from the rig at each call, so the matrices follow the bones as they stand; a snapshot
// must be taken before they are edited.
CSkeleton RestSkeleton(const Rig& rig) {
    CSkeleton skeleton(rig.bones, rig.bind);
    skeleton.Init();
    return skeleton;
}

// Compares bytes, not values: 0.0 and -0.0 count as different, which at worst costs a needless
// rebind.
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

// Refuses only a determinant of exactly zero or one not finite; a tiny one passes, so callers also
// test the result with Finite.
bool Invertible(const Matrix2D& m) {
    const float det = m.m00 * m.m11 - m.m01 * m.m10;
    return det != 0.0f && std::isfinite(det);
}

bool Finite(Point2D p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// As the mesh takes a transform for dual-complex skinning: what rounding
// leaves of a rotation, with no mirror.
bool Rigid(const Matrix2D& m) {
    // The tolerance is on squared lengths: a scale of 1.001 gives 1.002 and fails. A mirror has
    // unit, perpendicular columns too, so only the determinant's sign tells it apart.
    constexpr float kRigid = 1e-4f;
    const float xx = m.m00 * m.m00 + m.m10 * m.m10;
    const float yy = m.m01 * m.m01 + m.m11 * m.m11;
    const float xy = m.m00 * m.m01 + m.m10 * m.m11;
    const float det = m.m00 * m.m11 - m.m01 * m.m10;
    return std::fabs(xx - 1.0f) < kRigid && std::fabs(yy - 1.0f) < kRigid &&
           std::fabs(xy) < kRigid && det > 0.0f;
}

}  // namespace

Matrix2D BlendedAtRest(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                       SkinningMethod method) {
    const int count = std::min(std::max(vertex.influenceCount, 0), 4);
    if (count == 0) return MATRIX2D_IDENTITY;
    const auto known = [&](int k) {
        return vertex.boneIndex[k] >= 0 &&
               static_cast<std::size_t>(vertex.boneIndex[k]) < skinning.size();
    };
    const auto of = [&](int k) -> const Matrix2D& {
        return skinning[static_cast<std::size_t>(vertex.boneIndex[k])];
    };
    // One unknown bone or one transform that is not rigid sends the whole vertex to the weighted
    // sum below.
    bool blend = method == SkinningMethod::DualComplex;
    for (int k = 0; blend && k < count; ++k) blend = known(k) && Rigid(of(k));
    if (blend) {
        // The blend of the bones' rotations and translations, each on the
        // shorter arc from the first's, as the mesh blends them.
        const DualComplex first = DualComplex::FromRigid(of(0));
        float c = 0.0f;
        float s = 0.0f;
        float d0 = 0.0f;
        float d1 = 0.0f;
        for (int k = 0; k < count; ++k) {
            const DualComplex q = DualComplex::FromRigid(of(k));
            // (c, s) and (-c, -s) are the same turn. With weights of 0.5 on (1, 0) and (-1, 0) the
            // product is -1, so the second weight becomes -0.5 and c sums to 1 instead of
            // cancelling to 0.
            const float w = std::copysign(vertex.weight[k], q.c * first.c + q.s * first.s);
            c += w * q.c;
            s += w * q.s;
            d0 += w * q.d0;
            d1 += w * q.d1;
        }
        const float n = c * c + s * s;
        if (n > 1e-12f) {
            // c and s hold half the angle, and dividing by n takes out their length: c = s = 0.5
            // gives n = 0.5, cosine 0 and sine 1, a quarter turn. Rotations that cancel leave n
            // near zero and fall through to the sum.
            const float k = 1.0f / n;
            const float cosine = (c * c - s * s) * k;
            const float sine = 2.0f * c * s * k;
            return {cosine, -sine,  2.0f * (d0 * c - d1 * s) * k,
                    sine,   cosine, 2.0f * (d0 * s + d1 * c) * k};
        }
    }
    // Not divided by the total weight. If no bone is known the sum stays all zero, which
    // Invertible refuses.
    Matrix2D sum{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        if (known(k)) AddWeighted(sum, of(k), vertex.weight[k]);
    }
    return sum;
}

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
    // `before` must line up with the bones by index; on a different count nothing is rebound and
    // nothing is logged.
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
            // Old bind to shown place, then back through the new transform. If a bone's shift goes
            // from 2 to 5, this is a shift of -3: a vertex bound at 1 showed at 3, is now bound at
            // -2, and still shows at 3.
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
        // With one linear influence the weight scales both blends alike and cancels out, so the
        // bone's ready matrix serves. A weight of zero has nothing to cancel and is skipped.
        // `reached` has already shown that the bone is in range.
        if (count == 1 && rig.skinning == SkinningMethod::Linear) {
            if (vertex.weight[0] == 0.0f) continue;
            rebound = TransformPoint(alone[static_cast<std::size_t>(vertex.boneIndex[0])], bind);
        } else {
            const Matrix2D now = BlendedAtRest(vertex, after, rig.skinning);
            if (!Invertible(now)) continue;
            const Matrix2D old = BlendedAtRest(vertex, before, rig.skinning);
            rebound = TransformPoint(AffineInverse(now), TransformPoint(old, bind));
        }
        // A nearly singular blend can overflow when inverted; such a vertex is neither moved nor
        // logged.
        if (!Finite(rebound)) continue;
        moved.push_back({static_cast<std::uint32_t>(v), vertex.x, vertex.y});
        vertex.x = rebound.x;
        vertex.y = rebound.y;
    }
}

Point2D ShownAtRest(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                    SkinningMethod method) {
    return TransformPoint(BlendedAtRest(vertex, skinning, method), {vertex.x, vertex.y});
}

bool BindShowing(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                 SkinningMethod method, Point2D shown, Point2D& bind) {
    const Matrix2D blended = BlendedAtRest(vertex, skinning, method);
    if (!Invertible(blended)) return false;
    // `bind` is written even when the result is not finite, so after a false return the caller
    // must not use it.
    bind = TransformPoint(AffineInverse(blended), shown);
    return Finite(bind);
}

void RestorePositions(Rig& rig, const std::vector<MovedVertex>& moved) {
    // If a list holds a vertex twice, its oldest entry must be written last: x going 1, 2, 3 logs
    // 1 then 2, and going backwards ends on 1.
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
