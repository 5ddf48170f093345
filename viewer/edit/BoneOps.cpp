/*
 * Edits a rig's bones in steps that can be undone. An Apply checks its input, saves what its
 * Revert needs and changes the rig; a refusal returns false with the reason in `error`, the rig
 * either untouched or put back by Revert. Revert expects the rig just as Apply left it. Deleting
 * or reparenting a bone recomputes setups with KeepingWorld so that bones hold their rest places,
 * renumbers bone indices throughout the rig where the order changes, rebinds vertices to the new
 * rest matrices, and lastly asks SkeletonFault whether the result is still a valid skeleton.
 */
#include "viewer/edit/BoneOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <queue>
#include <utility>

#include "skm/rig/RigFile.h"
#include "viewer/edit/ClipOps.h"

namespace skm {

namespace {

// The place an error message speaks of, such as bones[3].
std::string At(std::int32_t bone) {
    std::string at = "bones[";
    at += std::to_string(bone);
    at += ']';
    return at;
}

bool Finite(float value) { return std::isfinite(value); }

// Why a value given for a bone cannot be taken, or empty.
std::string BadNumber(const char* field, float value) {
    if (Finite(value)) return {};
    std::string why = field;
    why += ": ";
    why += std::to_string(value);
    why += " is not a finite number";
    return why;
}

// A number that rounding alone took off 1 (a rotation's columns are only
// nearly of length 1 in floats) is 1.
float SnapToOne(float value) {
    // The tolerance is about 4.8e-7 and the sign is kept: 0.9999998 becomes 1 and -0.9999998
    // becomes -1, while 1.00001 stays as it is.
    return std::fabs(std::fabs(value) - 1.0f) <= 4.0f * 1.1920929e-7f ? std::copysign(1.0f, value)
                                                                      : value;
}

// `setup` hung from a parent whose world rest matrix is `parent`, so that
// it keeps `world`, its own world rest matrix. A bone that does not take
// its parent's rotation or scale keeps its own angle, scale and skew, which
// are not its parent's to change; one that does not take its translation
// keeps its offset, a world position.
BoneSetup KeepingWorld(BoneSetup setup, const Matrix2D& parent, const Matrix2D& world) {
    // Multiplying by the parent's inverse turns a world matrix into one relative to that parent,
    // which is what a setup holds.
    const Matrix2D inverse = AffineInverse(parent);
    if (setup.inheritTranslation) {
        const Point2D joint = TransformPoint(inverse, {world.m02, world.m12});
        setup.x = joint.x;
        setup.y = joint.y;
    }
    if (setup.inheritRotation && setup.inheritScale) {
        const Matrix2D local = Multiply(inverse, world);
        const double m00 = local.m00;
        const double m01 = local.m01;
        const double m10 = local.m10;
        const double m11 = local.m11;
        // Takes the local matrix apart: the first column gives the angle and scaleX, the second
        // scaleY and the skew. scaleX comes out as a length, never negative, so a mirroring (a
        // negative determinant) goes to scaleY. A bone of scaleX -1 and scaleY 1 thus comes back
        // as a half turn with scaleY -1, which is the same matrix.
        const double angle = std::atan2(m10, m00);
        const double scaleX = std::hypot(m00, m10);
        const double det = m00 * m11 - m01 * m10;
        const double scaleY = std::hypot(m01, m11) * (det < 0.0 ? -1.0 : 1.0);
        const double yAngle = std::atan2(-m01 / scaleY, m11 / scaleY);
        // The difference is brought within half a turn either way: 3 less -3 is 6, which becomes
        // about -0.283. What is then below 1e-6 is taken as rounding, so an unskewed bone stays
        // unskewed.
        double skew = std::remainder(yAngle - angle, 2.0 * std::numbers::pi);
        if (std::fabs(skew) < 1e-6) skew = 0.0;
        setup.angle = static_cast<float>(angle);
        setup.scaleX = SnapToOne(static_cast<float>(scaleX));
        setup.scaleY = SnapToOne(static_cast<float>(scaleY));
        setup.skew = static_cast<float>(skew) + 0.0f;
    }
    return setup;
}

// Every bone index in the rig renumbered: `newOf[old]` is the bone's new
// index, or -1 for one removed (nothing may name it any more); the bones
// and their names are put in their new order.
void RenumberBones(Rig& rig, const std::vector<std::int32_t>& newOf) {
    // An index outside `newOf` passes unchanged, which keeps the root's parent of -1.
    const auto map = [&](std::int32_t bone) {
        return bone >= 0 && static_cast<std::size_t>(bone) < newOf.size()
                   ? newOf[static_cast<std::size_t>(bone)]
                   : bone;
    };
    std::size_t kept = 0;
    // The new indices have to run from 0 to kept - 1 without gaps or repeats, since they are used
    // directly as places in the new vectors.
    for (const std::int32_t n : newOf) kept += n >= 0 ? 1 : 0;
    std::vector<BoneSetup> bones(kept);
    std::vector<std::string> names(kept);
    for (std::size_t old = 0; old < newOf.size(); ++old) {
        if (newOf[old] < 0) continue;
        const auto n = static_cast<std::size_t>(newOf[old]);
        bones[n] = rig.bones[old];
        bones[n].parent = map(bones[n].parent);
        // The name list may be shorter than the bones; a bone past its end gets an empty name.
        if (old < rig.boneNames.size()) names[n] = std::move(rig.boneNames[old]);
    }
    rig.bones = std::move(bones);
    rig.boneNames = std::move(names);
    for (MeshVertex& vertex : rig.vertices) {
        // The count is held to 0..4 before it is used as a bound, so a bad count cannot run past
        // the fourth influence.
        for (int k = 0; k < std::min(std::max(vertex.influenceCount, 0), 4); ++k) {
            vertex.boneIndex[k] = map(vertex.boneIndex[k]);
        }
    }
    for (MeshPart& part : rig.parts) part.bone = map(part.bone);
    for (Clip& clip : rig.clips) {
        for (Timeline& timeline : clip.timelines) {
            // In an IkMix timeline `bone` is the index of a constraint, not of a bone, so
            // renumbering bones must leave it alone.
            if (timeline.channel != Channel::IkMix) timeline.bone = map(timeline.bone);
        }
        // In the order a rig file's clip is read in: the bones' timelines
        // by bone, then the constraints'.
        std::stable_sort(clip.timelines.begin(), clip.timelines.end(),
                         [](const Timeline& a, const Timeline& b) {
                             // Where just one of the two is an IkMix timeline, it goes last. The
                             // sort is stable, so one bone's timelines keep their order among
                             // themselves.
                             const bool am = a.channel == Channel::IkMix;
                             const bool bm = b.channel == Channel::IkMix;
                             return am != bm ? bm : a.bone < b.bone;
                         });
    }
    for (IkConstraint& constraint : rig.ik) {
        for (std::int32_t& bone : constraint.bones) bone = map(bone);
        constraint.target = map(constraint.target);
    }
}

// Climbs from `bone` through its parents until it meets `top` or passes the root. A bone counts as
// in its own subtree.
bool InSubtree(const Rig& rig, std::int32_t bone, std::int32_t top) {
    for (std::int32_t b = bone; b >= 0; b = rig.bones[static_cast<std::size_t>(b)].parent) {
        if (b == top) return true;
    }
    return false;
}

std::size_t NameBytes(const std::vector<std::string>& names) {
    // Counts capacity rather than size, as that is the memory held.
    std::size_t bytes = names.capacity() * sizeof(std::string);
    for (const std::string& name : names) bytes += name.capacity();
    return bytes;
}

std::size_t ClipsBytes(const std::vector<Clip>& clips) {
    std::size_t bytes = 0;
    for (const Clip& clip : clips) bytes += ClipBytes(clip);
    return bytes;
}

// Why `name` cannot name bone `bone`: not a name as a rig file's, or
// another bone's.
std::string NameFault(const Rig& rig, std::int32_t bone, const std::string& name) {
    if (std::string bad = BadName(name); !bad.empty()) return At(bone) + ".name: " + bad;
    // Finding the bone itself is no clash, so a bone can be given the name it has. AddBone passes
    // the index its bone is going to get, so a match with a bone already there is refused.
    if (const int other = FindBone(rig, name); other >= 0 && other != bone) {
        return At(bone) + ".name: \"" + ShownName(name) + "\" is already the name of " + At(other);
    }
    return {};
}

}  // namespace

std::string NoSuchBone(const Rig& rig, std::int32_t bone) {
    if (bone >= 0 && static_cast<std::size_t>(bone) < rig.bones.size()) return {};
    return At(bone) + ": no such bone; the rig has " + std::to_string(rig.bones.size());
}

// Writes the skeleton out as a rig file and reads it back, so an edit is held to the same rules as
// a file being loaded. Just the bones, names, constraints and bind frame are copied; faults in the
// mesh or the clips do not show here.
std::string SkeletonFault(const Rig& rig) {
    Rig skeleton;
    skeleton.bones = rig.bones;
    skeleton.boneNames = rig.boneNames;
    skeleton.ik = rig.ik;
    skeleton.bind = rig.bind;
    const RigLoad load = ParseRig(RigToJson(skeleton), "rig");
    if (load.rig) return {};
    // The name given to ParseRig heads its messages; it is cut off because the callers put the
    // message inside a sentence of their own.
    const std::string prefix = "rig: ";
    return load.error.starts_with(prefix) ? load.error.substr(prefix.size()) : load.error;
}

// AddBone

bool AddBone::Apply(Rig& rig, std::string& error) {
    // All the checks come before the first change, so a refused bone leaves the rig as it was. The
    // check also leaves `error` empty when it passes.
    if (error = NoSuchBone(rig, parent); !error.empty()) return false;
    if (rig.bones.size() >= kMaxBones) {
        error = "the rig has " + std::to_string(rig.bones.size()) + " bones, as many as a rig may";
        return false;
    }
    for (const auto& [field, value] : {std::pair{"x", x}, std::pair{"y", y},
                                       std::pair{"angle", angle}, std::pair{"length", length}}) {
        if (error = BadNumber(field, value); !error.empty()) return false;
    }
    if (!name.empty()) {
        if (error = NameFault(rig, static_cast<std::int32_t>(rig.bones.size()), name);
            !error.empty()) {
            return false;
        }
    }
    // -1 is the one negative length let through; it stands for no length.
    if (length < 0.0f && length != -1.0f) {
        error = "length: " + std::to_string(length) + " is negative; a bone's length is 0 or more";
        return false;
    }
    BoneSetup setup{parent, x, y, angle};
    setup.length = length;
    namesBefore = rig.boneNames.size();
    // Added at the end, so no index already in use changes and its parent comes before it.
    rig.bones.push_back(setup);
    // The list grows for a named bone, or when it already had one name per bone. With 5 bones and
    // 5 names, an unnamed sixth adds an empty name; with 3 bones and no names, a named fourth
    // makes the list 4 long, the first three empty.
    if (!name.empty() || rig.boneNames.size() + 1 == rig.bones.size()) {
        rig.boneNames.resize(rig.bones.size());
        rig.boneNames.back() = name;
    }
    return true;
}

// Holds as long as the added bone is still the last one. Resizing also drops the empty names that
// Apply may have filled in for earlier bones.
void AddBone::Revert(Rig& rig) const {
    rig.bones.pop_back();
    rig.boneNames.resize(namesBefore);
}

std::size_t AddBone::Bytes() const { return name.capacity(); }

// DeleteBone

bool DeleteBone::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchBone(rig, bone); !error.empty()) return false;
    if (bone == 0) {
        error = At(bone) + ": the root bone stays; every other bone hangs from it";
        return false;
    }
    const auto d = static_cast<std::size_t>(bone);
    const std::int32_t parent = rig.bones[d].parent;
    // Cleared first, because the vectors below are appended to and applying the edit again would
    // otherwise keep the entries of the time before.
    saved = {};
    saved.bones = rig.bones;
    saved.boneNames = rig.boneNames;
    // Padded to one name per bone after the copy above, so Revert brings back the list at its old
    // length.
    rig.boneNames.resize(rig.bones.size());
    saved.clips = rig.clips;
    saved.ik = rig.ik;
    for (const MeshPart& part : rig.parts) saved.partBones.push_back(part.bone);

    // The rest matrices have to be taken before any bone changes: `world` places the children
    // again, and `before` shows which bones' skinning came out different.
    const std::vector<Matrix2D> before = RestSkinning(rig);
    const std::vector<Matrix2D> world = RestWorld(rig);
    // Vertices are rebound for the Joint bind frame alone; with another one their positions stay
    // as they are.
    const bool rebind = rig.bind == BindFrame::Joint;
    std::vector<Point2D> shown;
    if (rebind) {
        // Where the vertices show with the old weights and matrices, recorded before either is
        // touched; the rebinding at the end aims for these points.
        shown.reserve(rig.vertices.size());
        for (const MeshVertex& vertex : rig.vertices)
            shown.push_back(ShownAtRest(vertex, before, rig.skinning));
    }

    // Its children keep where they are.
    for (BoneSetup& child : rig.bones) {
        if (child.parent != bone) continue;
        const std::size_t c = static_cast<std::size_t>(&child - rig.bones.data());
        child = KeepingWorld(child, world[static_cast<std::size_t>(parent)], world[c]);
        // Still the old index of the parent; RenumberBones maps it with the rest.
        child.parent = parent;
    }

    // Its weights pass to its parent, merged with the parent's own.
    std::vector<std::uint8_t> reweighed(rig.vertices.size());
    for (std::size_t v = 0; v < rig.vertices.size(); ++v) {
        MeshVertex& vertex = rig.vertices[v];
        const int count = std::min(std::max(vertex.influenceCount, 0), 4);
        int at = -1;
        int parentAt = -1;
        for (int k = 0; k < count; ++k) {
            if (vertex.boneIndex[k] == bone) at = k;
            if (vertex.boneIndex[k] == parent) parentAt = k;
        }
        if (at < 0) continue;
        // Saved whole before the weights change, so Revert can put back indices, weights and
        // position together.
        saved.vertices.push_back({static_cast<std::uint32_t>(v), vertex});
        reweighed[v] = 1;
        // With the parent not among the influences, handing over the slot is enough and the weight
        // stays.
        if (parentAt < 0) {
            vertex.boneIndex[at] = parent;
            continue;
        }
        // The parent may hold one slot only, so the weights are added and the later slots move
        // down. Weights 0.5 for the parent, 0.3 for the bone and 0.2 for a third become 0.8 and
        // 0.2, the count going from 3 to 2. Adding comes before moving, so the sum moves along if
        // the parent's slot is the later one.
        vertex.weight[parentAt] += vertex.weight[at];
        for (int k = at; k + 1 < count; ++k) {
            vertex.boneIndex[k] = vertex.boneIndex[k + 1];
            vertex.weight[k] = vertex.weight[k + 1];
        }
        vertex.boneIndex[count - 1] = 0;
        vertex.weight[count - 1] = 0.0f;
        --vertex.influenceCount;
    }

    // The constraints that name it go, and the timelines of their mixes.
    std::vector<std::int32_t> constraintOf(rig.ik.size(), -1);
    std::vector<IkConstraint> constraints;
    for (std::size_t i = 0; i < rig.ik.size(); ++i) {
        const IkConstraint& c = rig.ik[i];
        const bool names =
            c.target == bone || std::any_of(c.bones, c.bones + std::clamp(c.count, 0, 2),
                                            [&](std::int32_t b) { return b == bone; });
        if (names) continue;
        // Constraints close up as some are dropped, so their old indices are mapped to new ones; a
        // dropped one keeps -1.
        constraintOf[i] = static_cast<std::int32_t>(constraints.size());
        constraints.push_back(c);
    }
    rig.ik = std::move(constraints);
    for (Clip& clip : rig.clips) {
        // Erasing comes before the mapping below: it takes out the mix timelines whose constraint
        // is gone or out of range, so those left can be looked up without a check.
        std::erase_if(clip.timelines, [&](const Timeline& t) {
            if (t.channel == Channel::IkMix) {
                return t.bone < 0 || static_cast<std::size_t>(t.bone) >= constraintOf.size() ||
                       constraintOf[static_cast<std::size_t>(t.bone)] < 0;
            }
            return t.bone == bone;
        });
        for (Timeline& t : clip.timelines) {
            if (t.channel == Channel::IkMix)
                t.bone = constraintOf[static_cast<std::size_t>(t.bone)];
        }
    }
    for (MeshPart& part : rig.parts) {
        if (part.bone == bone) part.bone = parent;
    }

    std::vector<std::int32_t> newOf(rig.bones.size());
    for (std::size_t i = 0; i < newOf.size(); ++i) {
        // The bones after the deleted one move down by one: deleting bone 2 of 5 gives 0, 1, -1,
        // 2, 3.
        newOf[i] = i < d    ? static_cast<std::int32_t>(i)
                   : i == d ? -1
                            : static_cast<std::int32_t>(i - 1);
    }
    // Comes after the steps above, which work in old indices and move children, weights,
    // constraints, timelines and parts off the bone that now maps to -1.
    RenumberBones(rig, newOf);

    if (rebind) {
        const std::vector<Matrix2D> after = RestSkinning(rig);
        std::vector<std::uint8_t> changed(after.size());
        for (std::size_t j = 0; j < after.size(); ++j) {
            // `after` counts without the deleted bone and `before` with it: when bone 2 is
            // deleted, after[2] is compared with before[3]. The comparison is by bytes, so a
            // vertex whose bones kept the very same matrices is not touched and gathers no
            // rounding.
            const Matrix2D& old = before[j < d ? j : j + 1];
            changed[j] = std::memcmp(&old, &after[j], sizeof old) != 0;
        }
        for (std::size_t v = 0; v < rig.vertices.size(); ++v) {
            MeshVertex& vertex = rig.vertices[v];
            bool reached = reweighed[v] != 0;
            for (int k = 0; k < std::min(std::max(vertex.influenceCount, 0), 4); ++k) {
                const std::int32_t b = vertex.boneIndex[k];
                reached = reached || (b >= 0 && static_cast<std::size_t>(b) < changed.size() &&
                                      changed[static_cast<std::size_t>(b)]);
            }
            if (!reached) continue;
            Point2D bind;
            // Where no bind position can be found that shows at the old point, the vertex keeps
            // the one it has.
            if (!BindShowing(vertex, after, rig.skinning, shown[v], bind)) continue;
            // A reweighed vertex is in saved.vertices already, position included, so just the
            // others are recorded here.
            if (!reweighed[v])
                saved.moved.push_back({static_cast<std::uint32_t>(v), vertex.x, vertex.y});
            vertex.x = bind.x;
            vertex.y = bind.y;
        }
    }

    // Checked last, on the finished rig, when all that Revert needs has been saved.
    if (error = SkeletonFault(rig); !error.empty()) {
        Revert(rig);
        error = At(bone) + ": deleting it would leave " + error;
        return false;
    }
    return true;
}

void DeleteBone::Revert(Rig& rig) const {
    // Undoes the shift in the weights first: with bone 2 deleted, an index of 2 becomes 3 again.
    // The saved vertices go in afterwards because they hold old indices already; put back earlier,
    // they would be shifted too.
    for (MeshVertex& vertex : rig.vertices) {
        for (int k = 0; k < std::min(std::max(vertex.influenceCount, 0), 4); ++k) {
            if (vertex.boneIndex[k] >= bone) ++vertex.boneIndex[k];
        }
    }
    RestoreVertices(rig, saved.vertices);
    RestorePositions(rig, saved.moved);
    // Bones, names, clips and constraints were copied whole, so they are put back without any
    // renumbering.
    rig.bones = saved.bones;
    rig.boneNames = saved.boneNames;
    rig.clips = saved.clips;
    rig.ik = saved.ik;
    for (std::size_t i = 0; i < rig.parts.size() && i < saved.partBones.size(); ++i) {
        rig.parts[i].bone = saved.partBones[i];
    }
}

std::size_t DeleteBone::Bytes() const {
    // Counts the memory of the saved copies, which grows with the whole skeleton and its clips and
    // not just with the deleted bone.
    return saved.bones.capacity() * sizeof(BoneSetup) + NameBytes(saved.boneNames) +
           ClipsBytes(saved.clips) + saved.ik.capacity() * sizeof(IkConstraint) +
           saved.partBones.capacity() * sizeof(std::int32_t) +
           saved.vertices.capacity() * sizeof(VertexChange) +
           saved.moved.capacity() * sizeof(MovedVertex);
}

// RenameBone

bool RenameBone::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchBone(rig, bone); !error.empty()) return false;
    if (error = NameFault(rig, bone, name); !error.empty()) return false;
    namesBefore = rig.boneNames.size();
    // Grows the list so that the bone has a slot, and never shortens it.
    rig.boneNames.resize(std::max(rig.boneNames.size(), rig.bones.size()));
    std::string& now = rig.boneNames[static_cast<std::size_t>(bone)];
    oldName = now;
    now = name;
    return true;
}

void RenameBone::Revert(Rig& rig) const {
    // Written before the resize, as the old list may have ended before this bone.
    rig.boneNames[static_cast<std::size_t>(bone)] = oldName;
    rig.boneNames.resize(namesBefore);
}

std::size_t RenameBone::Bytes() const { return name.capacity() + oldName.capacity(); }

// ReparentBone

bool ReparentBone::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchBone(rig, bone); !error.empty()) return false;
    if (error = NoSuchBone(rig, parent); !error.empty()) return false;
    if (bone == 0) {
        error = At(bone) + ": the root bone hangs from nothing";
        return false;
    }
    if (rig.bones[static_cast<std::size_t>(bone)].parent == parent) {
        error = At(bone) + ": it hangs from " + At(parent) + " already";
        return false;
    }
    // This would close a loop of parents. It also catches a bone hung from itself, since InSubtree
    // starts with the bone it is given.
    if (InSubtree(rig, parent, bone)) {
        error = At(bone) + ": " + At(parent) + " hangs from it; a bone cannot hang from its own";
        return false;
    }
    const auto b = static_cast<std::size_t>(bone);
    saved = {};
    saved.setup = rig.bones[b];
    const std::vector<Matrix2D> before = RestSkinning(rig);
    const std::vector<Matrix2D> world = RestWorld(rig);
    // The moved bone alone gets a new setup; its children's setups are relative to it and stay.
    rig.bones[b] = KeepingWorld(rig.bones[b], world[static_cast<std::size_t>(parent)], world[b]);
    rig.bones[b].parent = parent;

    // The old matrices, to be put in the bones' new order below, so that entry j belongs to the
    // bone that is now j.
    std::vector<Matrix2D> beforeNow = before;
    // Parents have to come before their children. A parent with a lower index keeps that order, so
    // nothing is renumbered and saved.order stays empty, which Revert reads as a sign.
    if (parent > bone) {
        // Parents first again: the bones in their order, each as soon as its
        // parent is in.
        const std::size_t n = rig.bones.size();
        std::vector<std::vector<std::int32_t>> children(n);
        // Starts at 1 because the root has no parent to be listed under.
        for (std::size_t i = 1; i < n; ++i) {
            children[static_cast<std::size_t>(rig.bones[i].parent)].push_back(
                static_cast<std::int32_t>(i));
        }
        // Gives the lowest old index among the bones whose parent is placed, which keeps the order
        // close to the old one. With 1 and 2 under 0 and 3 under 2, hanging 1 from 3 gives the
        // order 0, 2, 3, 1.
        std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> ready;
        ready.push(0);
        std::vector<std::int32_t> newOf(n, -1);
        saved.order.clear();
        while (!ready.empty()) {
            const std::int32_t next = ready.top();
            ready.pop();
            // `newOf` goes from old index to new and saved.order from new to old. For the order 0,
            // 2, 3, 1, newOf is 0, 3, 1, 2.
            newOf[static_cast<std::size_t>(next)] = static_cast<std::int32_t>(saved.order.size());
            saved.order.push_back(next);
            for (const std::int32_t c : children[static_cast<std::size_t>(next)]) ready.push(c);
        }
        // RenumberBones also sorts the timelines, which renumbering back would not undo, so the
        // clips are saved before it.
        saved.clips = rig.clips;
        RenumberBones(rig, newOf);
        for (std::size_t j = 0; j < n; ++j)
            beforeNow[j] = before[static_cast<std::size_t>(saved.order[j])];
    }
    RebindAtRest(rig, beforeNow, saved.moved);
    if (error = SkeletonFault(rig); !error.empty()) {
        Revert(rig);
        error = At(bone) + ": hanging it from " + At(parent) + " would leave " + error;
        return false;
    }
    return true;
}

void ReparentBone::Revert(Rig& rig) const {
    RestorePositions(rig, saved.moved);
    if (!saved.order.empty()) {
        // saved.order takes new indices to old ones, so it serves as the map that undoes the
        // renumbering.
        RenumberBones(rig, saved.order);
        rig.clips = saved.clips;
    }
    // Comes after the renumbering: until then another bone may be at this index, and the saved
    // setup names its parent by old index.
    rig.bones[static_cast<std::size_t>(bone)] = saved.setup;
}

std::size_t ReparentBone::Bytes() const {
    return saved.order.capacity() * sizeof(std::int32_t) + ClipsBytes(saved.clips) +
           saved.moved.capacity() * sizeof(MovedVertex);
}

// SetBoneRest

bool SetBoneRest::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchBone(rig, bone); !error.empty()) return false;
    for (const auto& [field, value] :
         {std::pair{"x", x}, std::pair{"y", y}, std::pair{"angle", angle},
          std::pair{"scaleX", scaleX}, std::pair{"scaleY", scaleY}}) {
        if (error = BadNumber(field, value); !error.empty()) {
            // Puts the bone in front of the field, giving a message that starts like
            // bones[3].angle.
            error = At(bone) + "." + error;
            return false;
        }
    }
    if (scaleX == 0.0f || scaleY == 0.0f) {
        error = At(bone) + (scaleX == 0.0f ? ".scaleX" : ".scaleY") +
                ": 0 would flatten the bone beyond undoing; a rest scale is not 0";
        return false;
    }
    BoneSetup& setup = rig.bones[static_cast<std::size_t>(bone)];
    saved = {};
    saved.setup = setup;
    // Taken before the setup changes, since RebindAtRest needs the old matrices next to the new
    // rest pose.
    const std::vector<Matrix2D> before = RestSkinning(rig);
    setup.x = x;
    setup.y = y;
    setup.angle = angle;
    setup.scaleX = scaleX;
    setup.scaleY = scaleY;
    RebindAtRest(rig, before, saved.moved);
    return true;
}

void SetBoneRest::Revert(Rig& rig) const {
    RestorePositions(rig, saved.moved);
    // The whole setup goes back, including the length, skew and parent that Apply left alone.
    rig.bones[static_cast<std::size_t>(bone)] = saved.setup;
}

std::size_t SetBoneRest::Bytes() const { return saved.moved.capacity() * sizeof(MovedVertex); }

// SetBoneLength

bool SetBoneLength::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchBone(rig, bone); !error.empty()) return false;
    // The finite test is needed as well: a NaN fails both comparisons after it and would pass as a
    // length.
    if (!Finite(length) || (length < 0.0f && length != -1.0f)) {
        error = At(bone) + ".length: " + std::to_string(length) +
                " is not a length; a bone's length is 0 or more (or -1 for none)";
        return false;
    }
    float& now = rig.bones[static_cast<std::size_t>(bone)].length;
    oldLength = now;
    now = length;
    return true;
}

void SetBoneLength::Revert(Rig& rig) const {
    rig.bones[static_cast<std::size_t>(bone)].length = oldLength;
}

// The old length lies in the edit itself; nothing is held outside it.
std::size_t SetBoneLength::Bytes() const { return 0; }

}  // namespace skm
