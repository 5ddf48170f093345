#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"
#include "skm/character/Character.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// One of a character's instances: what it owns apart from every other, its
// pose (a copy of the character's skeleton), its player (the clip, its
// time, whether it loops), its constraints' state, its parts' looks (tints,
// images shown, draw order, deforms) and its skinned positions. It reads
// the character, which must outlive it, and changes nothing of it, so
// instances of one character may each be updated on a thread of its own;
// one instance is used by one thread at a time. Made with all the room it
// needs, it allocates nothing after.
class SKM_EXPORT CCharacterInstance {
public:
    // The character at rest, no clip playing, its constraints as set up.
    explicit CCharacterInstance(const CCharacter& character);

    const CCharacter& Character() const { return *character_; }

    // Plays `clip` (an index into the character's clips) from `time` in
    // seconds, looped as the clip is; another index plays none, and the pose
    // is then the caller's (Pose()), its constraints still solved.
    void Play(int clip, double time = 0.0);
    // No clip: the pose is left as it is.
    void Stop() { clip_ = -1; }
    // The time in the clip playing, in seconds: from 0, looped or held as
    // `loop` and the clip's count of plays say.
    void Seek(double time) { time_ = time; }
    int Clip() const { return clip_; }
    double Time() const { return time_; }
    // Whether the clip wraps at its end (the clip's own, set by Play).
    bool loop = false;

    // A frame: the clip's time moved on by `seconds` (none for 0 or less),
    // the pose and the parts of that moment sampled, the constraints solved
    // on it, switched and mixed as `settings` are (the character's unless
    // given) except where the clip keys a mix, and the mesh skinned.
    // `settings` must hold one per constraint of the character, and outlive
    // the call only. Allocates nothing.
    void Update(double seconds);
    void Update(double seconds, std::span<const IkConstraint> settings);

    // The pose of `clip` at `at`, a time within it (0 to its duration,
    // neither wrapped nor held), solved from that pose alone as a new
    // instance's would be, with the character's constraints as set up, and
    // skinned; the player is left at that clip and time. Allocates nothing.
    void PoseAt(int clip, double at);

    // The pose as the last Update left it; posed by hand between updates
    // (transforms recomputed), it is solved and skinned as posed by an
    // Update without a clip.
    const CSkeleton& Pose() const { return pose_; }
    CSkeleton& Pose() { return pose_; }
    // The constraints as the last Update solved them.
    std::span<const IkConstraint> Constraints() const { return ik_.Constraints(); }
    // Each constraint's mix as the clip keyed it in the last Update (NaN
    // where it keyed none, or played no clip).
    std::span<const float> KeyedMixes() const { return mixes_; }
    // One skinned position per vertex of the character's mesh.
    std::span<const Point2D> Positions() const { return positions_; }
    // The parts as the clip sets them (at rest without one).
    const PartsPose& Parts() const { return parts_; }

    // What an instance's share of memory depends on, counted from its
    // character.
    struct Cost {
        std::size_t bones = 0;
        std::size_t usedBones = 0;  // CSkinnedMesh::UsedBones
        std::size_t vertices = 0;
        std::size_t influences = 0;  // CSkinnedMesh::InfluenceSlots
        std::size_t timelines = 0;   // the most any clip has
        std::size_t parts = 0;
        std::span<const IkConstraint> constraints;
        bool scaled = false;   // whether the skeleton holds every bone's scale
        bool lengths = false;  // and every bone's length
        bool apart = false;    // whether a bone is ComposedApart
        bool deforms = false;  // whether a clip deforms (Deforms)
    };
    // The bytes of heap an instance's own blocks take (not the instance
    // itself), each as the C heap takes it (HeapBlockBytes).
    static std::size_t HeapBytes(const Cost& cost);

private:
    // The clip's pose at `at` on the skeleton, its keyed mixes and parts.
    void Sample(const skm::Clip& clip, double at);
    // The constraints solved, with the clip's keyed mixes where `keyed`,
    // and the mesh skinned.
    void Finish(std::span<const IkConstraint> settings, bool keyed);

    const CCharacter* character_;
    CSkeleton pose_;
    CIkConstraints ik_;
    ClipCursor cursor_;
    CSkinnedMesh::PoseScratch scratch_;
    std::vector<BoneLocal> sampled_;
    std::vector<float> mixes_;
    std::vector<Point2D> positions_;
    PartsPose parts_;
    int clip_ = -1;
    double time_ = 0.0;
};

}  // namespace skm
