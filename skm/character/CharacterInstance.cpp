#include "skm/character/CharacterInstance.h"

#include <algorithm>
#include <limits>

#include "skm/anim/ClipPose.h"
#include "skm/anim/Player.h"
#include "skm/character/SolvePose.h"
#include "skm/skeleton/HeapBlock.h"

namespace skm {

CCharacterInstance::CCharacterInstance(const CCharacter& character)
    : character_(&character),
      pose_(character.Skeleton()),
      scratch_(character.Mesh().MakeScratch(character.ClipsDeform())) {
    // The pose's room for the clips' scales and skews, whether or not the
    // character's skeleton was given it: none is taken in an Update.
    PrepareForClips(character.Clips(), pose_);
    ik_.Reset(character.Constraints());
    cursor_.Reserve(character.MostTimelines());
    sampled_.assign(character.Rest().begin(), character.Rest().end());
    mixes_.assign(character.Constraints().size(), std::numeric_limits<float>::quiet_NaN());
    positions_.assign(character.Mesh().SkinnedPositions().size(), Point2D{});
    // Offsets only where a clip deforms: no instance holds a copy of the
    // mesh's size for nothing.
    RestParts(character.Parts(),
              character.ClipsDeform() ? character.Mesh().SkinnedPositions().size() : 0, parts_);
}

std::size_t CCharacterInstance::HeapBytes(const Cost& cost) {
    const std::size_t offsets = cost.deforms ? cost.vertices : 0;
    const std::size_t constraints = cost.constraints.size();
    return CSkeleton::HeapBytes(cost.bones, cost.scaled, cost.lengths, cost.apart) +
           CIkConstraints::HeapBytes(cost.constraints) + ClipCursor::HeapBytes(cost.timelines) +
           CSkinnedMesh::ScratchHeapBytes(cost.usedBones, cost.vertices, cost.influences,
                                          cost.deforms) +
           HeapBlockBytes<BoneLocal>(cost.bones) + HeapBlockBytes<float>(constraints) +
           HeapBlockBytes<Point2D>(cost.vertices) +
           // The parts' tints, images and draw order, and the offsets.
           2 * HeapBlockBytes<std::int32_t>(cost.parts) +
           HeapBlockBytes<std::uint32_t>(cost.parts) + HeapBlockBytes<Point2D>(offsets);
}

void CCharacterInstance::Play(int clip, double time) {
    const auto clips = character_->Clips();
    if (clip < 0 || static_cast<std::size_t>(clip) >= clips.size()) {
        clip_ = -1;
        return;
    }
    const skm::Clip& chosen = clips[static_cast<std::size_t>(clip)];
    clip_ = clip;
    time_ = time;
    loop = chosen.loop;
    cursor_.Reset(chosen);
}

void CCharacterInstance::Update(double seconds) { Update(seconds, character_->Constraints()); }

void CCharacterInstance::Update(double seconds, std::span<const IkConstraint> settings) {
    if (seconds > 0.0) time_ += seconds;
    if (clip_ >= 0) {
        const skm::Clip& clip = character_->Clips()[static_cast<std::size_t>(clip_)];
        Sample(clip, ClipTime(clip, time_, loop));
    } else {
        std::fill(mixes_.begin(), mixes_.end(), std::numeric_limits<float>::quiet_NaN());
    }
    Finish(settings, clip_ >= 0);
}

void CCharacterInstance::PoseAt(int clip, double at) {
    if (clip != clip_) Play(clip, at);
    if (clip_ < 0) return;
    time_ = at;
    // Solved from this pose alone: nothing of the last solution is taken
    // for a pose. The same constraints again, so nothing is allocated.
    ik_.Reset(character_->Constraints());
    Sample(character_->Clips()[static_cast<std::size_t>(clip_)], at);
    Finish(character_->Constraints(), true);
}

void CCharacterInstance::Sample(const skm::Clip& clip, double at) {
    SampleClipPose(clip, at, character_->Rest(), cursor_, sampled_, mixes_, character_->Parts(),
                   parts_);
    ApplyPose(sampled_, pose_);
}

void CCharacterInstance::Finish(std::span<const IkConstraint> settings, bool keyed) {
    SolvePose(settings, keyed ? std::span<const float>(mixes_) : std::span<const float>{}, ik_,
              pose_);
    character_->Mesh().SkinInto(
        pose_, scratch_, positions_,
        parts_.deformed ? std::span<const Point2D>(parts_.offsets) : std::span<const Point2D>{});
}

}  // namespace skm
