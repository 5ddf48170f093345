#include "skm/rig/RigBounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <vector>

#include "skm/character/Character.h"
#include "skm/character/CharacterInstance.h"
#include "skm/mesh/SkinnedMesh.h"

namespace skm {

namespace {

constexpr int kMaxSamples = 60;
constexpr double kSamplesASecond = 30.0;

std::atomic<std::size_t> g_framings{0};

void Measure(float x, float y, RigFraming& framing, int bone, int vertex) {
    if (std::isfinite(x) && std::isfinite(y)) {
        framing.bounds.Add(x, y);
        framing.reach = std::max({framing.reach, std::fabs(double{x}), std::fabs(double{y})});
        return;
    }
    if (!framing.finite) return;
    framing.finite = false;
    framing.bone = bone;
    framing.vertex = vertex;
}

// Each bone's first child, or -1: what BoneEnd finds by searching the bones
// after it, found once for all the poses.
std::vector<int> FirstChildren(const CSkeleton& skeleton) {
    const auto bones = skeleton.Bones();
    std::vector<int> first(bones.size(), -1);
    for (std::size_t i = 1; i < bones.size(); ++i) {
        const auto parent = static_cast<std::size_t>(bones[i].parent);
        if (parent < first.size() && first[parent] < 0) first[parent] = static_cast<int>(i);
    }
    return first;
}

// Measures one pose, its skinned vertices at `positions`; false where it is
// the first that was not all finite.
bool AddPose(const CSkeleton& skeleton, std::span<const int> firstChildren,
             std::span<const Point2D> positions, RigFraming& framing) {
    const bool before = framing.finite;
    const auto bones = skeleton.Bones();
    // The joints first: a bone's end is often its child's joint, and a fault
    // is the bone's whose own joint it is.
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Measure(bones[i].joint.m02, bones[i].joint.m12, framing, static_cast<int>(i), -1);
    }
    for (std::size_t i = 0; i < bones.size(); ++i) {
        // As BoneEnd: the bone's length along it, the first child's joint, or
        // a unit along the bone.
        const int child = firstChildren[i];
        const auto lengths = skeleton.Lengths();
        const Point2D local = !lengths.empty() && lengths[i] >= 0.0f ? Point2D{lengths[i], 0.0f}
                              : child >= 0 ? Point2D{bones[static_cast<std::size_t>(child)].x,
                                                     bones[static_cast<std::size_t>(child)].y}
                                           : Point2D{1.0f, 0.0f};
        const Point2D end = TransformPoint(bones[i].world, local);
        Measure(end.x, end.y, framing, static_cast<int>(i), -1);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        Measure(positions[i].x, positions[i].y, framing, -1, static_cast<int>(i));
    }
    ++framing.poses;
    return !before || framing.finite;
}

// How many poses each clip is sampled at: as many as its length asks (30 a
// second, at most 60, and its end), while all of them keep within the work;
// past it each clip's share is cut in proportion, to one pose (its start),
// and clips past the work's end are not sampled.
std::vector<int> ClipPoses(const Rig& rig) {
    const double posed = kFramingWorkABone * static_cast<double>(rig.bones.size()) +
                         static_cast<double>(rig.vertices.size());
    std::vector<int> poses(rig.clips.size());
    std::vector<double> cost(rig.clips.size());
    double wanted = 0.0;
    for (std::size_t i = 0; i < rig.clips.size(); ++i) {
        const double duration = rig.clips[i].duration;
        poses[i] =
            std::clamp(static_cast<int>(std::ceil(duration * kSamplesASecond)), 1, kMaxSamples) + 1;
        cost[i] = posed + static_cast<double>(rig.clips[i].timelines.size());
        wanted += poses[i] * cost[i];
    }
    const double room = kFramingWork - posed;  // the rest pose's taken first
    if (wanted <= room) return poses;
    const double share = std::max(room, 0.0) / wanted;
    double left = std::max(room, 0.0);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        int n = std::max(1, static_cast<int>(std::floor(poses[i] * share)));
        n = std::min(n, static_cast<int>(left / cost[i]));
        poses[i] = std::max(n, 0);
        left -= poses[i] * cost[i];
    }
    return poses;
}

}  // namespace

RigFraming FrameRig(const Rig& rig) {
    ++g_framings;
    RigFraming framing;
    if (rig.bones.empty()) return framing;
    CSkeleton skeleton(rig.bones, rig.bind);
    if (!skeleton.Init()) return framing;
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    mesh.SetSkinning(rig.skinning);
    // Its parts are left at rest: the framing follows the bones alone.
    CCharacter character;
    if (!character.Reset(mesh, skeleton, rig.bones, rig.clips, rig.ik)) return framing;
    CCharacterInstance posed(character);
    const std::vector<int> firstChildren = FirstChildren(skeleton);
    posed.Update(0.0);  // the rest pose, its constraints solved
    AddPose(posed.Pose(), firstChildren, posed.Positions(), framing);

    const std::vector<int> plan = ClipPoses(rig);
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        const double duration = rig.clips[c].duration;
        const int samples = plan[c] - 1;
        for (int k = 0; k <= samples; ++k) {
            const double time = samples > 0 ? duration * k / samples : 0.0;
            posed.PoseAt(static_cast<int>(c), time);
            if (!AddPose(posed.Pose(), firstChildren, posed.Positions(), framing)) {
                framing.clip = static_cast<int>(c);
                framing.time = time;
            }
        }
    }
    return framing;
}

WorldBounds RigBounds(const Rig& rig) { return FrameRig(rig).bounds; }

std::size_t FramingsMade() { return g_framings; }

}  // namespace skm
