/*
 * Reads a rig's animation clips from parsed JSON and writes them back as text. ReadClips goes down
 * through ReadClip, ReadKeys and ReadCurve, each handed the place it reads so that an error can
 * name it. The rig's bones and constraints must be filled in first, because the keys of a clip are
 * looked up among them. A timeline's bone field holds a bone's index or, for an ikMix channel, a
 * constraint's. ReadClip sorts the bone timelines ahead of the constraint ones, and ClipsToJson
 * relies on that order.
 */
#include "rig/ClipFields.h"

#include <algorithm>

namespace rigjson {

namespace {

// These words are the keys in the file: ReadClip finds a bone's channels by them and ClipsToJson
// writes them, so changing one changes the format both ways.
const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::Rotate:
            return "rotate";
        case Channel::Translate:
            return "translate";
        case Channel::Scale:
            return "scale";
        case Channel::IkMix:
            return "ikMix";
    }
    return "";
}

// A bone by its name, or by its index written as a decimal; -1 for none.
int BoneOf(const Rig& rig, const std::string& key) {
    // A name wins over a number: a bone named "2" is found by that key even if it is not bone 2.
    const int named = FindBone(rig, key);
    if (named >= 0) return named;
    // At most nine digits, so that the number fits a 32-bit long. Leading zeros are refused, which
    // leaves each index one spelling: "0" and "7" pass, "07" does not.
    if (key.empty() || key.size() > 9 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (key.size() > 1 && key[0] == '0')) {
        return -1;
    }
    const long index = std::strtol(key.c_str(), nullptr, 10);
    return index < static_cast<long>(rig.bones.size()) ? static_cast<int>(index) : -1;
}

Curve ReadCurve(const json& value, const Where& at) {
    if (value.is_string()) {
        // The default curve is the linear one, so a key that has no "curve" and one that says
        // "linear" come out the same.
        if (value == "linear") return {};
        if (value == "stepped") return {CurveKind::Stepped};
    } else if (value.is_array()) {
        if (value.size() != 4) {
            Throw(at, "a Bezier curve is [x1, y1, x2, y2], found " + std::to_string(value.size()) +
                          " numbers");
        }
        Curve curve{CurveKind::Bezier};
        // Ties each place in the array to its field, in the order x1, y1, x2, y2.
        float* const fields[] = {&curve.x1, &curve.y1, &curve.x2, &curve.y2};
        for (std::size_t k = 0; k < 4; ++k) {
            *fields[k] = Float(value[k], at.Element(k));
            // Only the x values are bound to [0, 1]; [0.3, -0.5, 0.7, 1.5] is accepted, its y
            // values going outside. The negated test also refuses a NaN.
            if ((k == 0 || k == 2) && !(*fields[k] >= 0.0f && *fields[k] <= 1.0f)) {
                Throw(at.Element(k), value[k].dump() +
                                         " is not within [0, 1]; a curve's x1 and x2 are times "
                                         "within its segment");
            }
        }
        return curve;
    }
    Expected(at, "\"linear\", \"stepped\" or [x1, y1, x2, y2]", value);
}

// Checks and appends one channel's keys. The order check compares with the last key in `out`, so
// `out` must come in empty, as ReadClip's new timelines do.
void ReadKeys(const json& keys, const Where& at, Channel channel, float duration,
              std::vector<Key>& out) {
    Array(keys, at);
    if (keys.empty()) Throw(at, "no keys; a channel needs at least one");
    out.reserve(keys.size());
    const bool single = channel == Channel::Rotate || channel == Channel::IkMix;
    // The field that goes into Key::a; only translate and scale have a second value, read from "y"
    // into Key::b.
    const char* a = channel == Channel::Rotate ? "angle" : channel == Channel::IkMix ? "mix" : "x";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Where here = at.Element(i);
        const json& key = Object(keys[i], here);
        if (channel == Channel::Rotate) {
            OnlyKeys(key, here, {"time", "angle", "curve"});
        } else if (channel == Channel::IkMix) {
            OnlyKeys(key, here, {"time", "mix", "curve"});
        } else {
            OnlyKeys(key, here, {"time", "x", "y", "curve"});
        }
        Key k{};
        const Where timeAt = here.Member("time");
        k.time = FloatField(key, here, "time");
        if (k.time < 0.0f) Throw(timeAt, Found(key["time"]) + " is before the clip's start (0)");
        // A key exactly at the duration is allowed.
        if (k.time > duration) {
            Throw(timeAt, Found(key["time"]) + " is past the clip's duration (" +
                              Number(duration).dump() + ")");
        }
        // Equal times are refused too: 0, 0.5, 0.5 fails at the third key. Any two neighbouring
        // keys thus have a segment longer than zero between them.
        if (!out.empty() && !(k.time > out.back().time)) {
            Throw(timeAt, Found(key["time"]) + " is not after the key before it (" +
                              Number(out.back().time).dump() + "); times strictly increase");
        }
        k.a = FloatField(key, here, a);
        if (channel == Channel::IkMix && !(k.a >= 0.0f && k.a <= 1.0f)) {
            Throw(here.Member("mix"), Found(key["mix"]) + " is not a mix from 0 to 1");
        }
        // The channels with one value keep b at 0.
        k.b = single ? 0.0f : FloatField(key, here, "y");
        if (const auto it = key.find("curve"); it != key.end()) {
            k.curve = ReadCurve(*it, here.Member("curve"));
        }
        out.push_back(k);
    }
}

// Builds one clip. The duration is read before any channel because ReadKeys measures key times
// against it. "bones" must be present, though it may be empty, while "loop" and "constraints" may
// be left out.
Clip ReadClip(const json& value, const Where& at, const Rig& rig) {
    const json& object = Object(value, at);
    OnlyKeys(object, at, {"name", "duration", "loop", "bones", "constraints"});
    Clip clip;
    clip.name = RequiredName(object, at);
    clip.duration = FloatField(object, at, "duration");
    // Zero is a valid duration; each channel then has room for a single key, at time 0. Written as
    // a negation so that a NaN fails as well.
    if (!(clip.duration >= 0.0f && clip.duration <= kMaxClipSeconds)) {
        Throw(at.Member("duration"),
              Found(object["duration"]) + " is not a duration in seconds from 0 to 86400");
    }
    if (const auto it = object.find("loop"); it != object.end()) {
        if (!it->is_boolean()) Expected(at.Member("loop"), "true or false", *it);
        clip.loop = it->get<bool>();
    }
    const Where bonesAt = at.Member("bones");
    const json& bones = Object(Require(object, at, "bones"), bonesAt);
    // One slot per bone, holding the key that claimed it. A bone can be reached by name and by
    // index, which JSON's own keys would not show as a repeat: if bone 2 is "arm", the keys "arm"
    // and "2" both lead to slot 2, and the second is an error.
    std::vector<std::string> boneKeys(rig.bones.size());
    for (const auto& [key, channels] : bones.items()) {
        const std::string shown = ShownName(key);
        const Where boneAt = bonesAt.Member(shown.c_str());
        const int bone = BoneOf(rig, key);
        if (bone < 0) {
            Throw(boneAt, "no such bone: a key here is a bone's name or its index (0 to " +
                              std::to_string(rig.bones.size() - 1) + ")");
        }
        std::string& earlier = boneKeys[static_cast<std::size_t>(bone)];
        if (!earlier.empty()) {
            Throw(boneAt, "bones[" + std::to_string(bone) + "] again; it is \"" + earlier +
                              "\" here already");
        }
        earlier = shown;
        Object(channels, boneAt);
        OnlyKeys(channels, boneAt, {"rotate", "translate", "scale"});
        // Timelines are added in this order whatever order the file has them in, and a channel
        // that is absent adds none.
        for (const Channel channel : {Channel::Rotate, Channel::Translate, Channel::Scale}) {
            const auto it = channels.find(ChannelName(channel));
            if (it == channels.end()) continue;
            Timeline timeline{bone, channel, {}};
            ReadKeys(*it, boneAt.Member(ChannelName(channel)), channel, clip.duration,
                     timeline.keys);
            clip.timelines.push_back(std::move(timeline));
        }
    }
    if (const auto it = object.find("constraints"); it != object.end()) {
        const Where constraintsAt = at.Member("constraints");
        Object(*it, constraintsAt);
        for (const auto& [key, channels] : it->items()) {
            const std::string shown = ShownName(key);
            const Where constraintAt = constraintsAt.Member(shown.c_str());
            std::int32_t constraint = -1;
            // Constraints are matched by name alone; unlike bones, they cannot be given by index.
            for (std::size_t c = 0; c < rig.ik.size(); ++c) {
                if (rig.ik[c].name == key) constraint = static_cast<std::int32_t>(c);
            }
            if (constraint < 0) {
                Throw(constraintAt,
                      "no such constraint: a key here is the name of one of the "
                      "rig's \"ik\"");
            }
            Object(channels, constraintAt);
            OnlyKeys(channels, constraintAt, {"ikMix"});
            if (const auto mix = channels.find("ikMix"); mix != channels.end()) {
                // The first field is the constraint's index here, not a bone's; the channel tells
                // the two apart.
                Timeline timeline{constraint, Channel::IkMix, {}};
                ReadKeys(*mix, constraintAt.Member("ikMix"), Channel::IkMix, clip.duration,
                         timeline.keys);
                clip.timelines.push_back(std::move(timeline));
            }
        }
    }
    // Bones first, then constraints, each in index order.
    std::stable_sort(clip.timelines.begin(), clip.timelines.end(),
                     [](const Timeline& a, const Timeline& b) {
                         // If just one of the two is an ikMix, the other goes first; otherwise the
                         // lower index does. Bone 1, constraint 0, bone 0 becomes bone 0, bone 1,
                         // constraint 0. The sort has to be stable so that a bone's rotate,
                         // translate and scale keep the order they were added in.
                         const bool am = a.channel == Channel::IkMix;
                         const bool bm = b.channel == Channel::IkMix;
                         return am != bm ? bm : a.bone < b.bone;
                     });
    return clip;
}

}  // namespace

// Appends to the rig clip by clip, so when one fails, those read before it are already in
// rig.clips.
void ReadClips(const json& animations, const Where& at, Rig& rig) {
    Array(animations, at);
    Limit(animations.size(), kMaxClips, at, "clips");
    rig.clips.reserve(animations.size());
    for (std::size_t i = 0; i < animations.size(); ++i) {
        Clip clip = ReadClip(animations[i], at.Element(i), rig);
        // Checked before the push, while rig.clips holds only the earlier clips, so that the new
        // one does not meet its own name.
        RequireUniqueName(rig.clips, animations, i, at, "animations");
        rig.clips.push_back(std::move(clip));
    }
}

// Lays the text out by hand, with a line for each clip's head, each bone and each constraint, and
// leaves only the small pieces to the JSON library. ordered_json keeps fields in the order they
// are set here, not sorted by name. The timelines must be in ReadClip's order.
std::string ClipsToJson(const Rig& rig) {
    std::string text = "[";
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        const Clip& clip = rig.clips[c];
        nlohmann::ordered_json head;
        head["name"] = clip.name;
        head["duration"] = Number(clip.duration);
        head["loop"] = clip.loop;
        std::string opening = head.dump();
        opening.pop_back();  // the bones follow inside the same object
        text += (c == 0 ? "\n  " : ",\n  ") + opening + ", \"bones\": {";
        bool firstBone = true;
        // Shared by both loops below: the first stops at the first ikMix timeline, and the second
        // carries on from there.
        std::size_t t = 0;
        while (t < clip.timelines.size() && clip.timelines[t].channel != Channel::IkMix) {
            const std::int32_t bone = clip.timelines[t].bone;
            const auto b = static_cast<std::size_t>(bone);
            // A bone without a name is written as its index, a form BoneOf reads back.
            const std::string key = b < rig.boneNames.size() && !rig.boneNames[b].empty()
                                        ? rig.boneNames[b]
                                        : std::to_string(bone);
            nlohmann::ordered_json channels;
            // Gathers the neighbouring timelines of one bone into one object. Were a bone's
            // timelines apart, its key would be written twice.
            for (; t < clip.timelines.size() && clip.timelines[t].bone == bone &&
                   clip.timelines[t].channel != Channel::IkMix;
                 ++t) {
                const Timeline& timeline = clip.timelines[t];
                auto& keys = channels[ChannelName(timeline.channel)] =
                    nlohmann::ordered_json::array();
                for (const Key& k : timeline.keys) {
                    nlohmann::ordered_json key;
                    key["time"] = Number(k.time);
                    if (timeline.channel == Channel::Rotate) {
                        key["angle"] = Number(k.a);
                    } else if (timeline.channel == Channel::IkMix) {
                        key["mix"] = Number(k.a);
                    } else {
                        key["x"] = Number(k.a);
                        key["y"] = Number(k.b);
                    }
                    // A linear curve is written as no "curve" at all, which reads back as linear.
                    if (k.curve.kind == CurveKind::Stepped) key["curve"] = "stepped";
                    if (k.curve.kind == CurveKind::Bezier) {
                        key["curve"] = {Number(k.curve.x1), Number(k.curve.y1), Number(k.curve.x2),
                                        Number(k.curve.y2)};
                    }
                    keys.push_back(std::move(key));
                }
            }
            // The key is dumped as a JSON value to get its quotes and escapes.
            text += (firstBone ? "\n   " : ",\n   ") + json(key).dump() + ": " + channels.dump();
            firstBone = false;
        }
        // With no bones written, the brace closes on the same line, as an empty object.
        text += firstBone ? "}" : "\n  }";
        // Whatever is left after the bones is a constraint's mix; without any, the "constraints"
        // member is left out.
        if (t < clip.timelines.size()) {
            // The constraints' mixes, a constraint a line.
            text += ", \"constraints\": {";
            for (bool first = true; t < clip.timelines.size(); ++t, first = false) {
                const Timeline& timeline = clip.timelines[t];
                // An index into rig.ik, taken from the bone field; inside this loop it hides the
                // clip counter of the same name.
                const auto c = static_cast<std::size_t>(timeline.bone);
                nlohmann::ordered_json channels;
                auto& keys = channels["ikMix"] = nlohmann::ordered_json::array();
                for (const Key& k : timeline.keys) {
                    nlohmann::ordered_json key;
                    key["time"] = Number(k.time);
                    key["mix"] = Number(k.a);
                    if (k.curve.kind == CurveKind::Stepped) key["curve"] = "stepped";
                    if (k.curve.kind == CurveKind::Bezier) {
                        key["curve"] = {Number(k.curve.x1), Number(k.curve.y1), Number(k.curve.x2),
                                        Number(k.curve.y2)};
                    }
                    keys.push_back(std::move(key));
                }
                const std::string name = c < rig.ik.size() ? rig.ik[c].name : std::to_string(c);
                text += (first ? "\n   " : ",\n   ") + json(name).dump() + ": " + channels.dump();
            }
            text += "\n  }";
        }
        // Closes the clip's object, whose own brace was taken off the head above.
        text += "}";
    }
    return text + "\n ]";
}

}  // namespace rigjson
