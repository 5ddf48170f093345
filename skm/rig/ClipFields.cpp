/*
 * Turns the JSON of a rig's animation clips into Clip records and writes them back as JSON.
 * ReadClips takes each clip through ReadClip, which reads the duration first, because KeyTime
 * holds each key of each channel to it, and then the bone, constraint, part and draw order keys.
 * Names are resolved to indices into the rig, so its bones, constraints, parts and images must be
 * in place before the clips are read. ReadClip leaves the timelines sorted, and ClipsToJson walks
 * them once, relying on that order to gather each bone's or part's channels into one member.
 */
#include "skm/rig/ClipFields.h"

#include <algorithm>

#include "skm/rig/PartFields.h"

namespace skm {

namespace rigjson {

namespace {

// A bone by its name, or by its index written as a decimal; -1 for none.
int BoneOf(const Rig& rig, const std::string& key) {
    // A name wins over an index: a bone named "2" is found here whatever its own index is.
    const int named = FindBone(rig, key);
    if (named >= 0) return named;
    // The empty key needs its own test, since all_of holds for no characters at all. Nine digits
    // at most keep the number within a 32-bit long (999999999 is below 2147483647), so strtol
    // cannot overflow. A leading zero is refused so that an index has one spelling: "7" passes,
    // "07" gives -1.
    if (key.empty() || key.size() > 9 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (key.size() > 1 && key[0] == '0')) {
        return -1;
    }
    // An index past the last bone counts as no bone: with 3 bones, "2" gives 2 and "3" gives -1.
    const long index = std::strtol(key.c_str(), nullptr, 10);
    return index < static_cast<long>(rig.bones.size()) ? static_cast<int>(index) : -1;
}

// A curve is one of two words or four numbers. Whatever returns from neither branch, another word
// included, reaches the Expected at the end, which must not return because no value follows it.
Curve ReadCurve(const json& value, const Where& at) {
    if (value.is_string()) {
        if (value == "linear") return {};
        if (value == "stepped") return {CurveKind::Stepped};
    } else if (value.is_array()) {
        // The count is settled before any element is read, so the loop below can index 0 to 3
        // freely.
        if (value.size() != 4) {
            Throw(at, "a Bezier curve is [x1, y1, x2, y2], found " + std::to_string(value.size()) +
                          " numbers");
        }
        Curve curve{CurveKind::Bezier};
        // In the order of the array's elements, so that one loop can store and check each number,
        // and an error can name the element at fault.
        float* const fields[] = {&curve.x1, &curve.y1, &curve.x2, &curve.y2};
        for (std::size_t k = 0; k < 4; ++k) {
            *fields[k] = Float(value[k], at.Element(k));
            // Elements 0 and 2 are the x's. Only they are bounded: y1 and y2 may leave [0, 1], so
            // [0.3, -0.5, 0.7, 1.4] is accepted. The negated form also refuses a NaN, for which
            // both comparisons are false.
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

// A key's time: within the clip, and after the key before it (where there
// is one).
float KeyTime(const json& key, const Where& here, float duration, const float* before) {
    // `before` is the time of the previous key in the same channel, null for the first. Both ends
    // of the clip are allowed times, so a clip of duration 0 can hold one key a channel, at 0; a
    // second would have to be above 0 and not above 0 at once.
    const Where timeAt = here.Member("time");
    const float time = FloatField(key, here, "time");
    if (time < 0.0f) Throw(timeAt, Found(key["time"]) + " is before the clip's start (0)");
    if (time > duration) {
        Throw(timeAt, Found(key["time"]) + " is past the clip's duration (" +
                          Number(duration).dump() + ")");
    }
    // The times are compared as floats, after rounding: 1.0 followed by 1.00000001 is refused,
    // because both are the same float. Strict increase leaves no segment between two keys with a
    // length of zero.
    if (before != nullptr && !(time > *before)) {
        Throw(timeAt, Found(key["time"]) + " is not after the key before it (" +
                          Number(*before).dump() + "); times strictly increase");
    }
    return time;
}

// Appends one channel's keys to `out`, which must come in empty, since its last key is taken for
// the one before. The two values of a Key depend on the channel: `a` is an angle for rotate and
// skew, a mix for a constraint and x for translate and scale, where `b` is y; elsewhere `b` is 0.
void ReadKeys(const json& keys, const Where& at, Channel channel, float duration,
              std::vector<Key>& out) {
    Array(keys, at);
    if (keys.empty()) Throw(at, "no keys; a channel needs at least one");
    out.reserve(keys.size());
    const bool angle = channel == Channel::Rotate || channel == Channel::Skew;
    const bool single = angle || channel == Channel::IkMix;
    // The JSON member that `a` is read from, which differs by channel while the field does not.
    const char* a = angle ? "angle" : channel == Channel::IkMix ? "mix" : "x";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Where here = at.Element(i);
        const json& key = Object(keys[i], here);
        // The members allowed follow the channel, so a "y" on a rotate key, say, is an error and
        // not passed over.
        if (angle) {
            OnlyKeys(key, here, {"time", "angle", "curve"});
        } else if (channel == Channel::IkMix) {
            OnlyKeys(key, here, {"time", "mix", "curve"});
        } else {
            OnlyKeys(key, here, {"time", "x", "y", "curve"});
        }
        Key k{};
        // The pointer into `out` is used up within this call, before the push_back below can move
        // the keys.
        k.time = KeyTime(key, here, duration, out.empty() ? nullptr : &out.back().time);
        k.a = FloatField(key, here, a);
        if (channel == Channel::IkMix && !(k.a >= 0.0f && k.a <= 1.0f)) {
            Throw(here.Member("mix"), Found(key["mix"]) + " is not a mix from 0 to 1");
        }
        k.b = single ? 0.0f : FloatField(key, here, "y");
        // Without a "curve" the key keeps the default Curve, the same value ReadCurve returns for
        // "linear".
        if (const auto it = key.find("curve"); it != key.end()) {
            k.curve = ReadCurve(*it, here.Member("curve"));
        }
        out.push_back(k);
    }
}

// One part's keys of one channel: a tint is a colour, an image the name of
// one of the rig's (or null for none), a deform an offset (x, y) per vertex
// of the part, flat.
void ReadPartKeys(const json& keys, const Where& at, PartChannel channel, float duration,
                  const Rig& rig, const MeshPart& part, PartTimeline& out) {
    Array(keys, at);
    if (keys.empty()) Throw(at, "no keys; a channel needs at least one");
    out.keys.reserve(keys.size());
    // A part's vertices are counted by its texture coordinates, one pair to a vertex.
    const std::size_t vertices = part.uv.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Where here = at.Element(i);
        const json& key = Object(keys[i], here);
        // For a tint and an image the value's member has the channel's own name; a deform's is
        // "offsets" instead, set below.
        const char* value = PartChannelName(channel);
        if (channel == PartChannel::Image) {
            // An image key takes no curve: one image cannot be blended into the next by index.
            // Refusing the member here means the curve read further down finds none for this
            // channel.
            OnlyKeys(key, here, {"time", "image"});
        } else if (channel == PartChannel::Tint) {
            OnlyKeys(key, here, {"time", "tint", "curve"});
        } else {
            value = "offsets";
            OnlyKeys(key, here, {"time", "offsets", "curve"});
        }
        PartKey k{};
        k.time = KeyTime(key, here, duration, out.keys.empty() ? nullptr : &out.keys.back().time);
        const Where valueAt = here.Member(value);
        // The value must be present even for no image, which is written as an explicit null.
        const json& given = Require(key, here, value);
        switch (channel) {
            case PartChannel::Tint:
                k.tint = ReadTint(given, valueAt);
                break;
            case PartChannel::Image:
                // -1 is both the value for no image and the mark of a name not found yet. A null
                // leaves it there; a string that matches no image also does, and is then refused.
                k.image = -1;
                if (!given.is_null()) {
                    if (!given.is_string()) {
                        Expected(valueAt, "the name of an image, or null for none", given);
                    }
                    for (std::size_t m = 0; m < rig.images.size(); ++m) {
                        if (rig.images[m].name == given) k.image = static_cast<std::int32_t>(m);
                    }
                    if (k.image < 0) Throw(valueAt, Found(given) + " is not the name of an image");
                }
                break;
            case PartChannel::Deform: {
                Array(given, valueAt);
                // Checked before the loop, which reads two numbers a vertex without looking at the
                // size: a part of 4 vertices needs exactly 8.
                if (given.size() != 2 * vertices) {
                    Throw(valueAt, "expected " + std::to_string(2 * vertices) +
                                       " numbers, an x and a y for each of the part's " +
                                       std::to_string(vertices) + " vertices, found " +
                                       std::to_string(given.size()));
                }
                // The offsets of all the keys lie end to end in the timeline, not in the keys:
                // vertex v of key i is at i * vertices + v, so with 4 vertices, vertex 1 of key 2
                // is at 9. Equal sizes for all keys make this hold.
                for (std::size_t v = 0; v < vertices; ++v) {
                    out.offsets.push_back({Float(given[2 * v], valueAt.Element(2 * v)),
                                           Float(given[2 * v + 1], valueAt.Element(2 * v + 1))});
                }
                break;
            }
        }
        if (const auto it = key.find("curve"); it != key.end()) {
            k.curve = ReadCurve(*it, here.Member("curve"));
        }
        out.keys.push_back(k);
    }
}

// Appends one PartTimeline to the clip for each channel a part has, then sorts them by part index,
// which PartTimelinesToJson needs to write each part once.
void ReadPartTimelines(const json& parts, const Where& at, float duration, const Rig& rig,
                       Clip& clip) {
    Object(parts, at);
    for (const auto& [key, channels] : parts.items()) {
        // The shown form serves only the paths in error messages; the lookup compares the key
        // itself.
        const std::string shown = ShownName(key);
        const Where partAt = at.Member(shown.c_str());
        std::int32_t index = -1;
        for (std::size_t p = 0; p < rig.parts.size(); ++p) {
            if (rig.parts[p].name == key) index = static_cast<std::int32_t>(p);
        }
        if (index < 0)
            Throw(partAt, "no such part: a key here is the name of one of the rig's parts");
        Object(channels, partAt);
        OnlyKeys(channels, partAt, {"tint", "image", "deform"});
        // Channels are taken in this fixed order, not in the JSON's, and the stable sort below
        // keeps it within each part.
        for (const PartChannel channel :
             {PartChannel::Tint, PartChannel::Image, PartChannel::Deform}) {
            const auto it = channels.find(PartChannelName(channel));
            if (it == channels.end()) continue;
            PartTimeline timeline{index, channel, {}, {}};
            ReadPartKeys(*it, partAt.Member(PartChannelName(channel)), channel, duration, rig,
                         rig.parts[static_cast<std::size_t>(index)], timeline);
            clip.parts.push_back(std::move(timeline));
        }
    }
    // By part, each part's channels in their order.
    std::stable_sort(clip.parts.begin(), clip.parts.end(),
                     [](const PartTimeline& a, const PartTimeline& b) { return a.part < b.part; });
}

// Keys of the order the parts are drawn in: each every part once, by name.
void ReadDrawOrder(const json& keys, const Where& at, float duration, const Rig& rig, Clip& clip) {
    Array(keys, at);
    if (keys.empty()) Throw(at, "no keys; a channel needs at least one");
    clip.drawOrder.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Where here = at.Element(i);
        const json& key = Object(keys[i], here);
        OnlyKeys(key, here, {"time", "parts"});
        DrawOrderKey k;
        k.time = KeyTime(key, here, duration,
                         clip.drawOrder.empty() ? nullptr : &clip.drawOrder.back().time);
        const Where partsAt = here.Member("parts");
        const json& parts = Array(Require(key, here, "parts"), partsAt);
        // An equal count, names that all exist and no repeats together make the list a permutation
        // of the parts, so none can be left out and no separate test for a missing part is needed.
        if (parts.size() != rig.parts.size()) {
            Throw(partsAt, "expected every one of the rig's " + std::to_string(rig.parts.size()) +
                               " parts once, found " + std::to_string(parts.size()));
        }
        // For each part, where in this key's list it was named. The list's length is no position
        // in it, so it stands for not named yet: with 3 parts every entry starts at 3, and a valid
        // one is 0 to 2.
        std::vector<std::size_t> seenAt(rig.parts.size(), parts.size());
        for (std::size_t n = 0; n < parts.size(); ++n) {
            const Where nameAt = partsAt.Element(n);
            if (!parts[n].is_string()) Expected(nameAt, "the name of a part", parts[n]);
            std::size_t index = 0;
            while (index < rig.parts.size() && rig.parts[index].name != parts[n]) ++index;
            if (index == rig.parts.size())
                Throw(nameAt, Found(parts[n]) + " is not the name of a part");
            // Anything below the length is an earlier position, which the message gives.
            if (seenAt[index] < parts.size()) {
                Throw(nameAt, Found(parts[n]) + " again; it is at [" +
                                  std::to_string(seenAt[index]) + "] already");
            }
            seenAt[index] = n;
            k.parts.push_back(static_cast<std::int32_t>(index));
        }
        clip.drawOrder.push_back(std::move(k));
    }
}

// Reads one clip against a rig that is otherwise loaded. Optional members that are absent leave
// the defaults of Clip in place. The order of the reads matters in two places: the duration comes
// before any keys, and "loop" before "plays", which is checked against it.
Clip ReadClip(const json& value, const Where& at, const Rig& rig) {
    const json& object = Object(value, at);
    OnlyKeys(object, at,
             {"name", "duration", "loop", "plays", "frameRate", "bones", "constraints", "parts",
              "drawOrder"});
    Clip clip;
    clip.name = RequiredName(object, at);
    clip.duration = FloatField(object, at, "duration");
    // A duration of 0 is allowed, for a clip that is a single pose. The negated form refuses a NaN
    // as well.
    if (!(clip.duration >= 0.0f && clip.duration <= kMaxClipSeconds)) {
        Throw(at.Member("duration"),
              Found(object["duration"]) + " is not a duration in seconds from 0 to 86400");
    }
    if (const auto it = object.find("loop"); it != object.end()) {
        if (!it->is_boolean()) Expected(at.Member("loop"), "true or false", *it);
        clip.loop = it->get<bool>();
    }
    if (const auto it = object.find("plays"); it != object.end()) {
        clip.plays = static_cast<std::uint32_t>(
            Integer(*it, at.Member("plays"), 1, kMaxPlays, "a count of plays, 1 or more"));
        // Looping with "plays" of 1 is accepted; only a count above 1 contradicts it.
        if (clip.loop && clip.plays > 1) {
            Throw(at.Member("plays"),
                  "a clip that loops plays for ever, not " + it->dump() + " times");
        }
    }
    if (object.contains("frameRate")) {
        clip.frameRate = FloatField(object, at, "frameRate");
        // Unlike the duration, 0 is excluded here.
        if (!(clip.frameRate > 0.0f && clip.frameRate <= kMaxFrameRate)) {
            Throw(at.Member("frameRate"),
                  Found(object["frameRate"]) + " is not a frame rate above 0 and up to 1000");
        }
    }
    const Where bonesAt = at.Member("bones");
    const json& bones = Object(Require(object, at, "bones"), bonesAt);
    // For each bone, the key it was first given under, empty while it has none. JSON keys alone
    // cannot show a repeat, since a bone may be written by name and by index: if "arm" is bone 2,
    // then "arm" and "2" are two members for one bone.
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
        OnlyKeys(channels, boneAt, {"rotate", "translate", "scale", "skew"});
        // The fixed order in which a bone's channels are stored; the sort at the end is stable and
        // keeps it.
        for (const Channel channel :
             {Channel::Rotate, Channel::Translate, Channel::Scale, Channel::Skew}) {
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
            // A constraint is found by its name alone; unlike a bone, it has no index form.
            std::int32_t constraint = -1;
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
                // The first field, `bone` elsewhere, holds the constraint's index when the channel
                // is IkMix. Code that reads it must look at the channel first, as bone 2 and
                // constraint 2 are otherwise alike.
                Timeline timeline{constraint, Channel::IkMix, {}};
                ReadKeys(*mix, constraintAt.Member("ikMix"), Channel::IkMix, clip.duration,
                         timeline.keys);
                clip.timelines.push_back(std::move(timeline));
            }
        }
    }
    if (const auto it = object.find("parts"); it != object.end()) {
        ReadPartTimelines(*it, at.Member("parts"), clip.duration, rig, clip);
    }
    if (const auto it = object.find("drawOrder"); it != object.end()) {
        ReadDrawOrder(*it, at.Member("drawOrder"), clip.duration, rig, clip);
    }
    // Bones first, then constraints, each in index order.
    std::stable_sort(clip.timelines.begin(), clip.timelines.end(),
                     [](const Timeline& a, const Timeline& b) {
                         // Where just one of the two is a mix, the other goes first; otherwise the
                         // index decides. So bone 2 comes before bone 5, and bone 5 before
                         // constraint 0. ClipsToJson depends on this split.
                         const bool am = a.channel == Channel::IkMix;
                         const bool bm = b.channel == Channel::IkMix;
                         return am != bm ? bm : a.bone < b.bone;
                     });
    return clip;
}

// A key's curve, where it is not the default straight one.
void PutCurve(const Curve& curve, nlohmann::ordered_json& key) {
    // A linear curve writes nothing, which the readers take as the default.
    if (curve.kind == CurveKind::Stepped) key["curve"] = "stepped";
    if (curve.kind == CurveKind::Bezier) {
        key["curve"] = {Number(curve.x1), Number(curve.y1), Number(curve.x2), Number(curve.y2)};
    }
}

// A clip's part timelines as the members of its "parts", a part a line.
std::string PartTimelinesToJson(const Rig& rig, const Clip& clip) {
    // The text starts with a comma because it continues a clip's object that already has members.
    // It needs the timelines sorted by part: a part in two separate runs would be written as two
    // members of the same name.
    std::string text = ", \"parts\": {";
    // There is no step here: the inner loop moves t past all of one part's timelines. It takes at
    // least one each time, as the first matches its own part, so the loop ends.
    for (std::size_t t = 0; t < clip.parts.size();) {
        const std::int32_t part = clip.parts[t].part;
        const auto p = static_cast<std::size_t>(part);
        nlohmann::ordered_json channels;
        for (; t < clip.parts.size() && clip.parts[t].part == part; ++t) {
            const PartTimeline& timeline = clip.parts[t];
            auto& keys = channels[PartChannelName(timeline.channel)] =
                nlohmann::ordered_json::array();
            // The vertex count is worked back from the flat offsets: 12 offsets over 3 keys are 4
            // vertices. A timeline without keys would divide by zero, and one of tints or images
            // has no offsets and gives 0.
            const std::size_t vertices =
                timeline.keys.empty() ? 0 : timeline.offsets.size() / timeline.keys.size();
            for (std::size_t k = 0; k < timeline.keys.size(); ++k) {
                const PartKey& key = timeline.keys[k];
                nlohmann::ordered_json out;
                out["time"] = Number(key.time);
                switch (timeline.channel) {
                    case PartChannel::Tint:
                        out["tint"] = TintText(key.tint);
                        break;
                    case PartChannel::Image:
                        // An index outside the rig's images, -1 included, is written as null. Both
                        // branches are wrapped in json so that the conditional has one type.
                        out["image"] =
                            key.image >= 0 &&
                                    static_cast<std::size_t>(key.image) < rig.images.size()
                                ? json(rig.images[static_cast<std::size_t>(key.image)].name)
                                : json(nullptr);
                        break;
                    case PartChannel::Deform: {
                        auto& offsets = out["offsets"] = nlohmann::ordered_json::array();
                        for (std::size_t v = 0; v < vertices; ++v) {
                            // The same layout ReadPartKeys fills: key k's offsets begin at k *
                            // vertices.
                            const Point2D offset = timeline.offsets[k * vertices + v];
                            offsets.push_back(Number(offset.x).get<double>());
                            offsets.push_back(Number(offset.y).get<double>());
                        }
                        break;
                    }
                }
                // ReadPartKeys refuses a curve on an image key, so none is written.
                if (timeline.channel != PartChannel::Image) PutCurve(key.curve, out);
                keys.push_back(std::move(out));
            }
        }
        // A part index beyond the rig is written as a number, rather than read past the end of the
        // parts.
        const std::string name = p < rig.parts.size() ? rig.parts[p].name : std::to_string(part);
        // An opening brace at the end of the text means this is the first part, which takes no
        // comma; after any part the text ends in a closing brace. Dumping the name through json
        // quotes and escapes it.
        text +=
            (text.back() == '{' ? "\n   " : ",\n   ") + json(name).dump() + ": " + channels.dump();
    }
    return text + "\n  }";
}

}  // namespace

// Appends the clips to the rig in the array's order. A clip joins the rig only once it has been
// read whole.
void ReadClips(const json& animations, const Where& at, Rig& rig) {
    Array(animations, at);
    // The count is checked ahead of the reserve, which is sized by it.
    Limit(animations.size(), kMaxClips, at, "clips");
    rig.clips.reserve(animations.size());
    for (std::size_t i = 0; i < animations.size(); ++i) {
        Clip clip = ReadClip(animations[i], at.Element(i), rig);
        // Done before the push, while the rig's list does not yet hold this clip, so its name is
        // not compared with itself.
        RequireUniqueName(rig.clips, animations, i, at, "animations");
        rig.clips.push_back(std::move(clip));
    }
}

// The outer layers are put together by hand to give each bone, constraint, part and draw order key
// a line of its own; what is on a line is dumped by the JSON library. The cursor t runs through a
// clip's timelines once, first the bones' and then the constraints'.
std::string ClipsToJson(const Rig& rig) {
    std::string text = "[";
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        const Clip& clip = rig.clips[c];
        nlohmann::ordered_json head;
        head["name"] = clip.name;
        head["duration"] = Number(clip.duration);
        head["loop"] = clip.loop;
        // Members at their default are left out; reading the clip back fills them in again.
        if (clip.plays > 1) head["plays"] = clip.plays;
        if (clip.frameRate != Clip{}.frameRate) head["frameRate"] = Number(clip.frameRate);
        // The head is a complete object, such as {"name":"walk","duration":1.0,"loop":true};
        // without its last brace more members can follow, and the brace is put back at the end of
        // the clip.
        std::string opening = head.dump();
        opening.pop_back();  // the bones follow inside the same object
        text += (c == 0 ? "\n  " : ",\n  ") + opening + ", \"bones\": {";
        bool firstBone = true;
        std::size_t t = 0;
        // Ends at the first mix, which in sorted order is where the bones stop.
        while (t < clip.timelines.size() && clip.timelines[t].channel != Channel::IkMix) {
            const std::int32_t bone = clip.timelines[t].bone;
            const auto b = static_cast<std::size_t>(bone);
            // A bone without a name is written by its index, bone 3 as "3", a form BoneOf reads.
            const std::string key = b < rig.boneNames.size() && !rig.boneNames[b].empty()
                                        ? rig.boneNames[b]
                                        : std::to_string(bone);
            nlohmann::ordered_json channels;
            // The index alone does not end the run: if bone 2 is the last bone and constraint 2
            // comes next, both hold 2, and only the channel keeps the mix out of the bone's
            // channels.
            for (; t < clip.timelines.size() && clip.timelines[t].bone == bone &&
                   clip.timelines[t].channel != Channel::IkMix;
                 ++t) {
                const Timeline& timeline = clip.timelines[t];
                auto& keys = channels[ChannelName(timeline.channel)] =
                    nlohmann::ordered_json::array();
                for (const Key& k : timeline.keys) {
                    nlohmann::ordered_json key;
                    key["time"] = Number(k.time);
                    if (timeline.channel == Channel::Rotate || timeline.channel == Channel::Skew) {
                        key["angle"] = Number(k.a);
                    } else if (timeline.channel == Channel::IkMix) {
                        key["mix"] = Number(k.a);
                    } else {
                        key["x"] = Number(k.a);
                        key["y"] = Number(k.b);
                    }
                    PutCurve(k.curve, key);
                    keys.push_back(std::move(key));
                }
            }
            text += (firstBone ? "\n   " : ",\n   ") + json(key).dump() + ": " + channels.dump();
            firstBone = false;
        }
        // "bones" is written even when no bone has keys, since ReadClip requires it; it is then an
        // empty object on the same line.
        text += firstBone ? "}" : "\n  }";
        // Whatever is left after the bones is a mix, so t carries on from where it stopped.
        if (t < clip.timelines.size()) {
            // The constraints' mixes, a constraint a line.
            text += ", \"constraints\": {";
            // No grouping is needed here: a constraint has a single channel, and ReadClip makes at
            // most one timeline for it.
            for (bool first = true; t < clip.timelines.size(); ++t, first = false) {
                const Timeline& timeline = clip.timelines[t];
                // Within this loop c is the constraint's index, taken from the field that holds a
                // bone elsewhere, and hides the clip counter of the same name.
                const auto c = static_cast<std::size_t>(timeline.bone);
                nlohmann::ordered_json channels;
                auto& keys = channels["ikMix"] = nlohmann::ordered_json::array();
                for (const Key& k : timeline.keys) {
                    nlohmann::ordered_json key;
                    key["time"] = Number(k.time);
                    key["mix"] = Number(k.a);
                    PutCurve(k.curve, key);
                    keys.push_back(std::move(key));
                }
                const std::string name = c < rig.ik.size() ? rig.ik[c].name : std::to_string(c);
                text += (first ? "\n   " : ",\n   ") + json(name).dump() + ": " + channels.dump();
            }
            text += "\n  }";
        }
        if (!clip.parts.empty()) text += PartTimelinesToJson(rig, clip);
        if (!clip.drawOrder.empty()) {
            // A key a line.
            text += ", \"drawOrder\": [";
            for (std::size_t k = 0; k < clip.drawOrder.size(); ++k) {
                const DrawOrderKey& key = clip.drawOrder[k];
                nlohmann::ordered_json out;
                out["time"] = Number(key.time);
                auto& names = out["parts"] = nlohmann::ordered_json::array();
                // The indices go back to names in the order stored, which is the order
                // ReadDrawOrder took them in.
                for (const std::int32_t part : key.parts) {
                    const auto p = static_cast<std::size_t>(part);
                    names.push_back(p < rig.parts.size() ? rig.parts[p].name
                                                         : std::to_string(part));
                }
                text += (k == 0 ? "\n   " : ",\n   ") + out.dump();
            }
            text += "\n  ]";
        }
        // Closes the object whose brace was taken off the head.
        text += "}";
    }
    // With no clips the result is still a valid, empty array.
    return text + "\n ]";
}

}  // namespace rigjson

}  // namespace skm
