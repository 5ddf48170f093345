#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/character/Character.h"
#include "skm/character/CharacterInstance.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// Many instances of one character (CCharacterInstance), each at its own
// phase of the clip in hand. An instance owns only what differs between
// them: its pose (a copy of the character's skeleton), where it is in its
// clip, its constraints' state and its skinned positions. The bind data
// (bind and bone-local positions, influences, triangles) is the character's
// mesh's, read by every instance and copied by none.
//
// Update spreads the instances over SkinningThreads() threads; each is
// posed and skinned by the same code whichever thread takes it, so its bits
// do not depend on the count. Sized by Reset, nothing allocates after it.
class SKM_EXPORT CCrowd {
public:
    CCrowd() = default;
    // Its instances hold its character's address.
    CCrowd(const CCrowd&) = delete;
    CCrowd& operator=(const CCrowd&) = delete;

    // Without a clip, an instance turns each bone from its rest angle by a
    // wave of this many radians, this many times a second, a bone's wave a
    // little behind its parent's.
    static constexpr float kWaveAngle = 0.25f;
    static constexpr double kWavesPerSecond = 0.5;

    // `count` instances of the character whose mesh is `mesh`, skinned to
    // `skeleton` (built; each instance makes room for the scales and skews
    // the clips set) whose rest
    // pose is `rest`. The mesh is bound here; it, the rest pose and the
    // clips must outlive the crowd, or the next Reset. A count of 0 leaves
    // the crowd empty. `parts`: the rig's parts, whose looks, draw order and
    // deforms each instance plays from the clip as its own. A count above 0
    // with a rest pose of another count of bones than the skeleton's (or a
    // skeleton not built) returns false and leaves the crowd empty, in
    // every build.
    bool Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton, std::span<const BoneSetup> rest,
               std::span<const Clip> clips, std::span<const IkConstraint> constraints,
               std::size_t count, std::span<const PartRest> parts = {});

    // What an instance's share of memory depends on, counted from its
    // character.
    using Cost = CCharacterInstance::Cost;
    // The bytes of heap each instance Reset makes takes, counted from what
    // it holds: the block of the crowd's array it fills and every block its
    // parts allocate, each as the C heap takes it (HeapBlockBytes).
    static std::size_t BytesEach(const Cost& cost);

    std::size_t Size() const { return instances_.size(); }
    bool Empty() const { return instances_.empty(); }

    // Moves the wave on; clips keep the time Update is given.
    void Advance(double seconds) { waveTime_ += seconds; }

    // Poses every instance and skins it: clip `clip` (an index into the
    // clips; -1 for none, when the wave poses them, as it does every rig
    // without clips) at `time` plus the instance's phase, held or looped as
    // `loop` says; then its constraints, switched and mixed as
    // `constraints` are except where the clip keys a mix.
    void Update(int clip, double time, bool loop, std::span<const IkConstraint> constraints);

    // The wall-clock time the last Update took, in seconds.
    double LastUpdateSeconds() const { return lastUpdateSeconds_; }

    // An instance's phase, the fraction of a clip (or of a wave) it runs
    // ahead: spread over [0, 1) by the golden ratio, so that neighbours
    // never move alike.
    static double Phase(std::size_t instance);

    // The character every instance is one of.
    const CCharacter& Character() const { return character_; }
    const CSkeleton& Skeleton(std::size_t instance) const {
        return instances_[instance].character.Pose();
    }
    std::span<const Point2D> Positions(std::size_t instance) const {
        return instances_[instance].character.Positions();
    }
    // An instance's parts as its clip sets them (at rest while it waves).
    const PartsPose& Parts(std::size_t instance) const {
        return instances_[instance].character.Parts();
    }

private:
    struct Instance {
        CCharacterInstance character;
        double phase = 0.0;
    };
    void Pose(Instance& instance, int clip, double time, bool loop,
              std::span<const IkConstraint> constraints) const;

    CCharacter character_;
    std::vector<Instance> instances_;
    double waveTime_ = 0.0;
    double lastUpdateSeconds_ = 0.0;
};

// Where the `cell`th of `cells` cells of a grid lies: row by row from the
// origin, to the right (+x) and then down (-y), `spacing` apart, in as many
// columns as the smallest square grid that holds them all has.
SKM_EXPORT Point2D CrowdCell(std::size_t cell, std::size_t cells, Point2D spacing);

}  // namespace skm
