/*
 * Turns the "ik" list of a rig file into the rig's constraints and back into text. Each entry is
 * read whole, its bones and target resolved to indices against the bones already in the rig, and
 * appended once its name proves new. The first bad value throws a Fault and leaves the entries
 * before it in the rig. Writing gives bones by index, which the reader takes as well as names.
 */
#include "skm/rig/IkFields.h"

namespace skm {

namespace rigjson {

namespace {

// A bone by its name or its index.
std::int32_t BoneField(const json& value, const Where& at, const Rig& rig) {
    if (value.is_string()) {
        const int bone = FindBone(rig, value.get<std::string>());
        if (bone < 0) Throw(at, Found(value) + " is not the name of a bone");
        return bone;
    }
    const std::string aBone = "a bone (there are " + std::to_string(rig.bones.size()) + ")";
    // Checked ahead of Integer so that the message offers a name too; a number such as 2.0 is
    // refused here, being no JSON integer.
    if (!value.is_number_integer()) Expected(at, "a bone's name or index", value);
    return static_cast<std::int32_t>(
        Integer(value, at, 0, static_cast<std::int64_t>(rig.bones.size()) - 1, aBone.c_str()));
}

// Whether `bone` is `top` or hangs below it.
bool Below(const Rig& rig, std::int32_t bone, std::int32_t top) {
    // Climbs from parent to parent until a negative one marks a root, so it ends only if the
    // parents form no loop.
    for (std::int32_t b = bone; b >= 0; b = rig.bones[static_cast<std::size_t>(b)].parent) {
        if (b == top) return true;
    }
    return false;
}

std::string NameOf(const Rig& rig, std::int32_t bone) {
    const auto b = static_cast<std::size_t>(bone);
    std::string name;
    if (b < rig.boneNames.size() && !rig.boneNames[b].empty()) {
        name = '"';  // appended to, not concatenated: GCC 12 at -O3 warns of the latter
        name += ShownName(rig.boneNames[b]);
        name += '"';
    } else {
        name = "bones[" + std::to_string(bone) + "]";
    }
    return name;
}

IkConstraint ReadConstraint(const json& value, const Where& at, const Rig& rig) {
    const json& object = Object(value, at);
    OnlyKeys(object, at, {"name", "bones", "target", "bend", "mix"});
    IkConstraint c;
    c.name = RequiredName(object, at);
    const Where bonesAt = at.Member("bones");
    const json& bones = Array(Require(object, at, "bones"), bonesAt);
    if (bones.empty() || bones.size() > 2) {
        Throw(bonesAt, "a constraint turns one bone or two (a parent and its child), found " +
                           std::to_string(bones.size()));
    }
    c.count = static_cast<int>(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        c.bones[i] = BoneField(bones[i], bonesAt.Element(i), rig);
    }
    // This also refuses the same bone given twice, as no bone is its own parent.
    if (c.count == 2 && rig.bones[static_cast<std::size_t>(c.bones[1])].parent != c.bones[0]) {
        Throw(bonesAt.Element(1), NameOf(rig, c.bones[1]) + " is not a child of " +
                                      NameOf(rig, c.bones[0]) +
                                      "; two bones are a parent and its child");
    }
    const Where targetAt = at.Member("target");
    c.target = BoneField(Require(object, at, "target"), targetAt, rig);
    // Testing the first bone covers the second, its child. With bones 2 and 3, a target 5 hanging
    // from 3 is climbed 5, 3, 2 and refused; an ancestor of 2 is accepted.
    if (Below(rig, c.target, c.bones[0])) {
        Throw(targetAt, NameOf(rig, c.target) + " moves with " + NameOf(rig, c.bones[0]) +
                            ", which the constraint turns: a target lies outside its chain");
    }
    if (const auto it = object.find("bend"); it != object.end()) {
        // The comparison is by numeric value, so 1.0 passes as 1; without the key the constraint
        // keeps its default.
        if (!(*it == 1 || *it == -1)) Expected(at.Member("bend"), "1 or -1", *it);
        c.bend = it->get<int>();
    }
    if (const auto it = object.find("mix"); it != object.end()) {
        c.mix = Float(*it, at.Member("mix"));
        // The range is tested after rounding to float: 1.00000001 becomes 1.0f and passes.
        if (!(c.mix >= 0.0f && c.mix <= 1.0f)) {
            Throw(at.Member("mix"), Found(*it) + " is not a mix from 0 to 1");
        }
    }
    return c;
}

}  // namespace

void ReadConstraints(const json& ik, const Where& at, Rig& rig) {
    Array(ik, at);
    Limit(ik.size(), kMaxConstraints, at, "constraints");
    rig.ik.reserve(ik.size());
    for (std::size_t i = 0; i < ik.size(); ++i) {
        IkConstraint c = ReadConstraint(ik[i], at.Element(i), rig);
        // Must follow ReadConstraint, which has proved the name a string, and precede the push, or
        // the entry would clash with itself.
        RequireUniqueName(rig.ik, ik, i, at, "ik");
        rig.ik.push_back(std::move(c));
    }
}

std::string ConstraintsToJson(const Rig& rig) {
    std::string text = "[";
    for (std::size_t i = 0; i < rig.ik.size(); ++i) {
        const IkConstraint& c = rig.ik[i];
        nlohmann::ordered_json line;
        line["name"] = c.name;
        // An ordered_json object keeps its members in a vector, so adding "target" may move this
        // array; the bones go in through the reference before that.
        auto& bones = line["bones"] = nlohmann::ordered_json::array();
        for (int k = 0; k < c.count; ++k) bones.push_back(c.bones[k]);
        line["target"] = c.target;
        line["bend"] = c.bend;
        line["mix"] = Number(c.mix);
        text += (i == 0 ? "\n  " : ",\n  ") + line.dump();
    }
    return text + "\n ]";
}

}  // namespace rigjson

}  // namespace skm
