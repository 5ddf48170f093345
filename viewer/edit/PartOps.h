#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skm/rig/Rig.h"

namespace skm {

// The edits of the rig's parts, as BoneOps.h's of its bones.

// A PNG shown as a new part on top of the others: a quad of the image's
// size in world units times `scale`, centred on the bone's joint at rest and
// turned with it, bound whole to `bone`. The picture is read on the first
// Apply and kept, so a redo shows the same pixels whatever became of the
// file. An empty name takes the file's stem (made unique).
//
// An image inside `folder` (the rig file's, which a relative `path` is
// taken from; empty for the working folder, which a document fills in with
// its file's) is named as the file there; one outside it is named as it will
// be once a save has copied it into the folder's images/, and read from
// where it is until then.
struct AddImagePart {
    std::string path{};
    float scale = 0.01f;
    std::int32_t bone = 0;
    std::string name{};
    std::string folder{};

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    RigImage image{};         // read on the first Apply
    bool addedImage = false;  // whether an image was appended to the rig's (else one reused)
};

// Why `part` names no part of `rig`, or empty when it names one.
std::string NoSuchPart(const Rig& rig, std::int32_t part);

// A part moved in the draw order to `to`, the others keeping their order.
struct ReorderPart {
    std::int32_t part = -1;
    std::int32_t to = -1;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    // The clips as they were, where any keys a part: their timelines are put
    // in the order a rig file is read in, which undoing gives back exactly.
    std::vector<Clip> clips{};
};

struct SetPartHidden {
    std::int32_t part = -1;
    bool hidden = false;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    bool oldHidden = false;
};

struct SetPartTint {
    std::int32_t part = -1;
    std::uint32_t tint = 0xFFFFFFFF;  // ARGB

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::uint32_t oldTint = 0xFFFFFFFF;
};

struct SetPartBlend {
    std::int32_t part = -1;
    DrawBlend blend = DrawBlend::Normal;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    DrawBlend oldBlend = DrawBlend::Normal;
};

// Some of a part's vertices (by their place in the part) moved at rest by
// (dx, dy) world units: their bind positions change, their weights stay.
struct MovePartVertices {
    std::int32_t part = -1;
    std::vector<std::uint32_t> vertices{};
    float dx = 0.0f;
    float dy = 0.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::vector<Point2D> oldPositions{};  // one per entry of `vertices`
};

}  // namespace skm
