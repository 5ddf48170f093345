/*
 * Poses a rig at rest and at sampled times of its clips, and gathers one box around all those
 * poses. One skeleton, mesh and constraint set are reused throughout: each pose is set on the
 * skeleton, the constraints adjust it, and only then does AddPose skin the mesh and grow the box.
 * A rig without bones, or whose skeleton fails to initialise, yields the box with nothing added.
 */
#include "rig/RigBounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/Sampler.h"
#include "ik/IkConstraints.h"
#include "ik/IkSolver.h"
#include "mesh/SkinnedMesh.h"

namespace {

// Vertices skinned in all, over every sample of every clip: the time the
// framing may take is bounded whatever the rig.
constexpr double kVertexBudget = 4e6;
constexpr int kMaxSamples = 60;
constexpr int kMinSamples = 4;

void AddPose(const CSkeleton& skeleton, CSkinnedMesh& mesh, WorldBounds& bounds) {
    const auto bones = skeleton.Bones();
    for (std::size_t i = 0; i < bones.size(); ++i) {
        bounds.Add(bones[i].joint.m02, bones[i].joint.m12);
        const Point2D end = TransformPoint(bones[i].world, BoneEnd(skeleton, i));
        bounds.Add(end.x, end.y);
    }
    mesh.Update();
    for (const MeshVertex& v : mesh.Vertices()) bounds.Add(v.skinnedX, v.skinnedY);
}

}  // namespace

WorldBounds RigBounds(const Rig& rig) {
    WorldBounds bounds;
    if (rig.bones.empty()) return bounds;
    CSkeleton skeleton(rig.bones, rig.bind);
    if (!skeleton.Init()) return bounds;
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    mesh.SetSkinning(rig.skinning);
    CIkConstraints constraints;
    constraints.Reset(rig.ik);
    constraints.Apply(skeleton);
    AddPose(skeleton, mesh, bounds);

    std::vector<BoneLocal> rest(rig.bones.size());
    RestPose(rig.bones, rest);
    std::vector<BoneLocal> pose(rig.bones.size());
    std::vector<float> mixes(rig.ik.size());
    const double perClip = kVertexBudget / (static_cast<double>(rig.vertices.size() + 1) *
                                            static_cast<double>(rig.clips.size() + 1));
    // With 9999 vertices and 9 clips, perClip is 4e6 / (10000 * 10) = 40, so a two-second clip
    // gets 40 steps instead of 60.
    const int budget =
        static_cast<int>(std::clamp(perClip, double{kMinSamples}, double{kMaxSamples}));
    for (const Clip& clip : rig.clips) {
        const double duration = clip.duration;
        // At least 1, so that a clip of zero length does not divide by zero below.
        const int samples = std::clamp(static_cast<int>(std::ceil(duration * 30.0)), 1, budget);
        for (int k = 0; k <= samples; ++k) {
            // NaN marks a constraint with no sampled mix; it keeps the one Reset restores from
            // rig.ik.
            std::fill(mixes.begin(), mixes.end(), std::nanf(""));
            SampleClip(clip, duration * k / samples, rest, pose, nullptr, mixes);
            ApplyPose(pose, skeleton);
            constraints.Reset(rig.ik);
            auto list = constraints.Constraints();
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!std::isnan(mixes[i])) list[i].mix = mixes[i];
            }
            constraints.Apply(skeleton);
            AddPose(skeleton, mesh, bounds);
        }
    }
    return bounds;
}
