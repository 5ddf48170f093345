#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skm/rig/Rig.h"
#include "viewer/edit/Rebind.h"

namespace skm {

// The edits of the rig's bones at rest. Each holds what was asked and, once
// applied, what it takes to put the rig back exactly as it was. Apply
// returns false and leaves the rig untouched when the edit cannot be made,
// with `error` saying why; Revert is called only on an applied edit, on the
// rig as its Apply left it.

// A bone appended as the last child of `parent`, at rest as given (in the
// parent's frame, as a rig file gives a bone). An empty name leaves it
// unnamed.
struct AddBone {
    std::int32_t parent = 0;
    std::string name{};
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float length = -1.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::size_t namesBefore = 0;  // the rig may name none of its bones
};

// A bone removed. Its children keep their world rest transform and hang
// from its parent; its weights pass to its parent, the vertices bound again
// so that nothing moves at rest; parts bound whole to it are bound to its
// parent; its timelines and the constraints that name it go with it.
struct DeleteBone {
    std::int32_t bone = -1;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    // What Apply took away, for Revert.
    struct Saved {
        std::vector<BoneSetup> bones;
        std::vector<std::string> boneNames;
        std::vector<Clip> clips;
        std::vector<IkConstraint> ik;
        std::vector<std::int32_t> partBones;
        std::vector<VertexChange> vertices;  // those it moved the weights of, as they were
        std::vector<MovedVertex> moved;      // the others it bound again
    } saved{};
};

// A bone named anew: 1 to kMaxBoneNameLength characters and no other bone's.
struct RenameBone {
    std::int32_t bone = -1;
    std::string name{};

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::string oldName{};
    std::size_t namesBefore = 0;
};

// A bone hung from another parent, keeping its world rest transform (and so
// its children's). Refused for the root and for a parent in the bone's own
// subtree. The bones are put back in parents-first order where the new
// parent came after the bone, every index in the rig following them.
struct ReparentBone {
    std::int32_t bone = -1;
    std::int32_t parent = -1;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    struct Saved {
        BoneSetup setup{};
        std::vector<std::int32_t> order;  // the old index of each bone after, or empty
        std::vector<Clip> clips;          // the clips before their timelines were put in order
        std::vector<MovedVertex> moved;
    } saved{};
};

// A bone's rest transform set: moved, turned, scaled (in its parent's
// frame, as a rig file gives it). The mesh stays where it is at rest: the
// vertices the change reaches are bound again, their weights kept.
struct SetBoneRest {
    std::int32_t bone = -1;
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    struct Saved {
        BoneSetup setup{};
        std::vector<MovedVertex> moved;
    } saved{};
};

// Why `bone` names no bone of `rig` ("bones[7]: no such bone; the rig has
// 5"), or empty when it names one.
std::string NoSuchBone(const Rig& rig, std::int32_t bone);

// Why the rig's skeleton (its bones, their names and its constraints) would
// not load, in the loader's words ("bones[2].name: ..."), or empty.
std::string SkeletonFault(const Rig& rig);

// A bone's length set (negative: none).
struct SetBoneLength {
    std::int32_t bone = -1;
    float length = -1.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    float oldLength = -1.0f;
};

}  // namespace skm
