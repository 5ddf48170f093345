#pragma once

#include <cstddef>
#include <string>

#include "skm/rig/Rig.h"

namespace skm {

// The editor's operations on a rig's clips. Each holds what was asked (the
// edit script's fields) and, once applied, what it needs to revert itself
// exactly. Apply returns false, the rig unchanged and `error` saying why,
// when the request does not fit the rig; Revert undoes a successful Apply on
// the rig as Apply left it.

// A new clip, last, with no keys.
struct AddClip {
    std::string name;
    float duration = 1.0f;
    bool loop = false;
    float frameRate = 30.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

struct RenameClip {
    std::size_t clip = 0;
    std::string name;
    std::string old;  // applied: the name it had

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// A copy of a clip, keys and all, under a new name, last.
struct DuplicateClip {
    std::size_t clip = 0;
    std::string name;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

struct DeleteClip {
    std::size_t clip = 0;
    Clip removed;  // applied: the clip as it was

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// A clip's duration (0 to 86 400 s, and no key past it), whether it loops
// (not with a count of plays), and the frame rate its keys snap to (above 0
// and up to 1000 frames a second).
struct SetClipDuration {
    std::size_t clip = 0;
    float duration = 0.0f;
    float old = 0.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const { return sizeof *this; }
};

struct SetClipLoop {
    std::size_t clip = 0;
    bool loop = false;
    bool old = false;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const { return sizeof *this; }
};

struct SetClipFrameRate {
    std::size_t clip = 0;
    float frameRate = 30.0f;
    float old = 30.0f;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const { return sizeof *this; }
};

// The heap a clip holds, for the history's bound.
std::size_t ClipBytes(const Clip& clip);

// "animations[3]: no such clip; the rig has 2" where `clip` is not one of
// the rig's, or empty.
std::string BadClip(const Rig& rig, std::size_t clip);

}  // namespace skm
