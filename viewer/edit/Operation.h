#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "skm/rig/Rig.h"
#include "viewer/edit/BoneOps.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/KeyOps.h"
#include "viewer/edit/PartOps.h"
#include "viewer/edit/WeightOps.h"

namespace skm {

// One edit of a document: a value that applies itself to a rig and, once
// applied, reverts itself exactly. Every kind has
//
//     bool Apply(Rig& rig, std::string& error);  // false: the rig unchanged, `error` says why
//     void Revert(Rig& rig) const;               // only after Apply, on the rig it left
//     std::size_t Bytes() const;                 // the heap it holds, for the history's bound
//
// One kind a line, each group's added at the end (a line ", Kind").
// clang-format off
using Operation = std::variant<
    AddBone
    , DeleteBone
    , RenameBone
    , ReparentBone
    , SetBoneRest
    , SetBoneLength
    , AddImagePart
    , ReorderPart
    , SetPartHidden
    , SetPartTint
    , SetPartBlend
    , MovePartVertices
    , AddClip
    , RenameClip
    , DuplicateClip
    , DeleteClip
    , SetClipDuration
    , SetClipLoop
    , SetClipFrameRate
    , KeyBones
    , DeleteKeys
    , MoveKeys
    , PasteKeys
    , SetKeyCurve
    , KeyPart
    , DeletePartKey
    , KeyDrawOrder
    , DeleteDrawOrderKey
    , MeshPartFromImage
    , AutoWeights
    , PaintWeights
    >;
// clang-format on

inline bool ApplyOperation(Operation& operation, Rig& rig, std::string& error) {
    return std::visit([&](auto& op) { return op.Apply(rig, error); }, operation);
}

inline void RevertOperation(const Operation& operation, Rig& rig) {
    std::visit([&](const auto& op) { op.Revert(rig); }, operation);
}

// What an operation holds, its own size and its heap.
inline std::size_t OperationBytes(const Operation& operation) {
    return sizeof(Operation) + std::visit([](const auto& op) { return op.Bytes(); }, operation);
}

}  // namespace skm
