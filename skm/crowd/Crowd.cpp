#include "skm/crowd/Crowd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "skm/skeleton/HeapBlock.h"

namespace skm {

namespace {

// How far behind its parent's wave a bone's runs, in radians a bone index.
constexpr double kWaveLag = 0.5;
// Instances a thread takes at a time: enough to keep the bookkeeping
// small, few enough that a busy core does not hold the rest up.
constexpr int kChunk = 8;

}  // namespace

void CCrowd::Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton, std::span<const BoneSetup> rest,
                   std::span<const Clip> clips, std::span<const IkConstraint> constraints,
                   std::size_t count, std::span<const PartRest> parts) {
    // The room of the crowd before given back: a crowd holds room for its
    // own count alone.
    std::vector<Instance>().swap(instances_);
    cursorsFor_ = -1;
    waveTime_ = 0.0;
    mesh_ = &mesh;
    clips_ = clips;
    if (count == 0) return;
    mesh.Bind();
    rest_.assign(rest.size(), BoneLocal{});
    RestPose(rest, rest_);
    parts_.assign(parts.begin(), parts.end());
    std::size_t timelines = 0;
    for (const Clip& clip : clips) timelines = std::max(timelines, clip.timelines.size());
    const bool deforms = Deforms(clips);
    instances_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Instance& instance = instances_.emplace_back(
            Instance{skeleton, {}, {}, mesh.MakeScratch(deforms), {}, {}, {}, Phase(i), {}});
        instance.ik.Reset(constraints);
        instance.cursor.Reserve(timelines);
        instance.pose.assign(rest_.begin(), rest_.end());
        instance.mixes.assign(constraints.size(), 0.0f);
        instance.positions.assign(mesh.Vertices().size(), Point2D{});
        // Offsets only for clips that deform: no instance holds a copy of
        // the mesh's size for nothing.
        RestParts(parts_, deforms ? mesh.Vertices().size() : 0, instance.parts);
    }
}

std::size_t CCrowd::BytesEach(const Cost& cost) {
    const std::size_t offsets = cost.deforms ? cost.vertices : 0;
    const std::size_t constraints = cost.constraints.size();
    return sizeof(Instance) +
           CSkeleton::HeapBytes(cost.bones, cost.scaled, cost.lengths, cost.apart) +
           CIkConstraints::HeapBytes(cost.constraints) + ClipCursor::HeapBytes(cost.timelines) +
           CSkinnedMesh::ScratchHeapBytes(cost.usedBones, cost.vertices, cost.influences,
                                          cost.deforms) +
           HeapBlockBytes<BoneLocal>(cost.bones) + HeapBlockBytes<float>(constraints) +
           HeapBlockBytes<Point2D>(cost.vertices) +
           // The parts' tints, images and draw order, and the offsets.
           2 * HeapBlockBytes<std::int32_t>(cost.parts) +
           HeapBlockBytes<std::uint32_t>(cost.parts) + HeapBlockBytes<Point2D>(offsets);
}

double CCrowd::Phase(std::size_t instance) {
    const double turns = static_cast<double>(instance) * std::numbers::phi;
    return turns - std::floor(turns);
}

void CCrowd::Update(int clip, double time, bool loop, std::span<const IkConstraint> constraints) {
    const auto start = std::chrono::steady_clock::now();
    if (clip >= static_cast<int>(clips_.size())) clip = -1;
    if (clip >= 0 && clip != cursorsFor_) {
        for (Instance& instance : instances_)
            instance.cursor.Reset(clips_[static_cast<std::size_t>(clip)]);
        cursorsFor_ = clip;
    }
    const auto count = static_cast<std::int64_t>(instances_.size());
    const int threads = static_cast<int>(
        std::min<std::int64_t>(SkinningThreads(), std::max<std::int64_t>(count, 1)));
    if (threads <= 1) {
        for (Instance& instance : instances_) Pose(instance, clip, time, loop, constraints);
    } else {
#if SKM_HAVE_OPENMP
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
#endif
        for (std::int64_t i = 0; i < count; ++i) {
            Pose(instances_[static_cast<std::size_t>(i)], clip, time, loop, constraints);
        }
    }
    lastUpdateSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CCrowd::Pose(Instance& instance, int clip, double time, bool loop,
                  std::span<const IkConstraint> constraints) const {
    CSkeleton& skeleton = instance.skeleton;
    if (clip >= 0) {
        const Clip& playing = clips_[static_cast<std::size_t>(clip)];
        std::fill(instance.mixes.begin(), instance.mixes.end(),
                  std::numeric_limits<float>::quiet_NaN());
        const double at = ClipTime(playing, time + instance.phase * playing.duration, loop);
        SampleClip(playing, at, rest_, instance.pose, &instance.cursor, instance.mixes);
        ApplyPose(instance.pose, skeleton);
        if (!parts_.empty()) SampleParts(playing, at, parts_, instance.parts);
    } else {
        const double wave = 2.0 * std::numbers::pi * (kWavesPerSecond * waveTime_ + instance.phase);
        for (std::size_t b = 0; b < rest_.size(); ++b) {
            skeleton.Angle(b) =
                rest_[b].angle +
                kWaveAngle * static_cast<float>(std::sin(wave - kWaveLag * static_cast<double>(b)));
        }
        skeleton.UpdateTransforms();
    }
    if (!instance.ik.Empty()) {
        const std::span<IkConstraint> own = instance.ik.Constraints();
        for (std::size_t k = 0; k < own.size() && k < constraints.size(); ++k) {
            own[k].enabled = constraints[k].enabled;
            own[k].mix = k < instance.mixes.size() && clip >= 0 && !std::isnan(instance.mixes[k])
                             ? instance.mixes[k]
                             : constraints[k].mix;
        }
        instance.ik.Apply(skeleton);
    }
    const PartsPose& parts = instance.parts;
    mesh_->SkinInto(
        skeleton, instance.scratch, instance.positions,
        parts.deformed ? std::span<const Point2D>(parts.offsets) : std::span<const Point2D>{});
}

Point2D CrowdCell(std::size_t cell, std::size_t cells, Point2D spacing) {
    auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(cells))));
    columns = std::max<std::size_t>(columns, 1);
    return {static_cast<float>(cell % columns) * spacing.x,
            -static_cast<float>(cell / columns) * spacing.y};
}

}  // namespace skm
