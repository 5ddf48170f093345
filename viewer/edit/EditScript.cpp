/*
 * Turns edit operations into one-line JSON objects and back, and runs scripts of them on a rig or
 * a rig file. Both directions go through the Fields overloads: a Writer passed to them fills a
 * JSON object, a Reader checks one and fills the operation, so a field is listed once for both.
 * Name links a variant alternative to its "op" string, which OperationLine writes and MakeNamed
 * matches before any field is read. Bad fields travel as a thrown Fault as far as
 * ReadOperationLine, which turns them into text; the functions built on it return false with
 * `error` set.
 */
#include "viewer/edit/EditScript.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "skm/rig/JsonFields.h"
#include "skm/rig/PartFields.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/History.h"

namespace skm {

namespace {

using namespace rigjson;
using ordered = nlohmann::ordered_json;

// A colour field: written and read as the rig file's "#RRGGBB" or
// "#RRGGBBAA".
struct Tint {
    // A reference, so that what the reader assigns lands in the operation itself. The wrapper
    // gives colours their own overload: a bare std::uint32_t would be ambiguous among the writer's
    // number overloads.
    std::uint32_t& argb;
};

// Each kind's name and fields, in the order they are written. `f(name,
// field)` is called for each; the same list reads and writes them.
template <class F>
void Fields(AddBone& o, F& f) {
    f("parent", o.parent);
    f("name", o.name);
    f("x", o.x);
    f("y", o.y);
    f("angle", o.angle);
    f("length", o.length);
}
template <class F>
void Fields(DeleteBone& o, F& f) {
    f("bone", o.bone);
}
template <class F>
void Fields(RenameBone& o, F& f) {
    f("bone", o.bone);
    f("name", o.name);
}
template <class F>
void Fields(ReparentBone& o, F& f) {
    f("bone", o.bone);
    f("parent", o.parent);
}
template <class F>
void Fields(SetBoneRest& o, F& f) {
    f("bone", o.bone);
    f("x", o.x);
    f("y", o.y);
    f("angle", o.angle);
    f("scaleX", o.scaleX);
    f("scaleY", o.scaleY);
}
template <class F>
void Fields(SetBoneLength& o, F& f) {
    f("bone", o.bone);
    f("length", o.length);
}
template <class F>
void Fields(AddImagePart& o, F& f) {
    f("path", o.path);
    f("scale", o.scale);
    f("bone", o.bone);
    f("name", o.name);
}
template <class F>
void Fields(ReorderPart& o, F& f) {
    f("part", o.part);
    f("to", o.to);
}
template <class F>
void Fields(SetPartHidden& o, F& f) {
    f("part", o.part);
    f("hidden", o.hidden);
}
template <class F>
void Fields(SetPartTint& o, F& f) {
    f("part", o.part);
    // A named local, because the reader's overload takes Tint& and could not bind to a temporary.
    Tint tint{o.tint};
    f("tint", tint);
}
template <class F>
void Fields(SetPartBlend& o, F& f) {
    f("part", o.part);
    f("blend", o.blend);
}
template <class F>
void Fields(MovePartVertices& o, F& f) {
    f("part", o.part);
    f("vertices", o.vertices);
    f("dx", o.dx);
    f("dy", o.dy);
}
template <class F>
void Fields(AddClip& o, F& f) {
    f("name", o.name);
    f("duration", o.duration);
    f("loop", o.loop);
    f("frameRate", o.frameRate);
}
template <class F>
void Fields(RenameClip& o, F& f) {
    f("clip", o.clip);
    f("name", o.name);
}
template <class F>
void Fields(DuplicateClip& o, F& f) {
    f("clip", o.clip);
    f("name", o.name);
}
template <class F>
void Fields(DeleteClip& o, F& f) {
    f("clip", o.clip);
}
template <class F>
void Fields(SetClipDuration& o, F& f) {
    f("clip", o.clip);
    f("duration", o.duration);
}
template <class F>
void Fields(SetClipLoop& o, F& f) {
    f("clip", o.clip);
    f("loop", o.loop);
}
template <class F>
void Fields(SetClipFrameRate& o, F& f) {
    f("clip", o.clip);
    f("frameRate", o.frameRate);
}
template <class F>
void Fields(PosedBone& o, F& f) {
    f("bone", o.bone);
    // The members of `local` are written flat beside "bone", not as a nested object. The order
    // here shapes only the written line, since the reader looks fields up by key.
    f("angle", o.local.angle);
    f("x", o.local.x);
    f("y", o.local.y);
    f("scaleX", o.local.scaleX);
    f("scaleY", o.local.scaleY);
}
template <class F>
void Fields(KeyRef& o, F& f) {
    f("bone", o.bone);
    f("channel", o.channel);
    f("time", o.time);
}
template <class F>
void Fields(CopiedKey& o, F& f) {
    f("bone", o.bone);
    f("channel", o.channel);
    f("offset", o.offset);
    f("a", o.a);
    f("b", o.b);
    f("curve", o.curve);
}
template <class F>
void Fields(KeyBones& o, F& f) {
    f("clip", o.clip);
    f("time", o.time);
    f("every", o.every);
    f("pose", o.pose);
}
template <class F>
void Fields(DeleteKeys& o, F& f) {
    f("clip", o.clip);
    f("keys", o.keys);
}
template <class F>
void Fields(MoveKeys& o, F& f) {
    f("clip", o.clip);
    f("keys", o.keys);
    f("delta", o.delta);
    f("snap", o.snap);
}
template <class F>
void Fields(PasteKeys& o, F& f) {
    f("clip", o.clip);
    f("time", o.time);
    f("keys", o.keys);
}
template <class F>
void Fields(SetKeyCurve& o, F& f) {
    f("clip", o.clip);
    // Calling Fields rather than f puts the key's own fields straight into this object, between
    // "clip" and "curve". Their names must therefore differ from the other names listed here.
    Fields(o.key, f);
    f("curve", o.curve);
}
template <class F>
void Fields(KeyPart& o, F& f) {
    f("clip", o.clip);
    f("part", o.part);
    f("channel", o.channel);
    f("time", o.time);
    Tint tint{o.tint};
    f("tint", tint);
    f("image", o.image);
    f("curve", o.curve);
}
template <class F>
void Fields(DeletePartKey& o, F& f) {
    f("clip", o.clip);
    f("part", o.part);
    f("channel", o.channel);
    f("time", o.time);
}
template <class F>
void Fields(KeyDrawOrder& o, F& f) {
    f("clip", o.clip);
    f("time", o.time);
    f("parts", o.parts);
}
template <class F>
void Fields(DeleteDrawOrderKey& o, F& f) {
    f("clip", o.clip);
    f("time", o.time);
}
template <class F>
void Fields(MeshPartFromImage& o, F& f) {
    f("part", o.part);
    f("threshold", o.threshold);
    f("tolerance", o.tolerance);
    f("spacing", o.spacing);
}
template <class F>
void Fields(AutoWeights& o, F& f) {
    f("parts", o.parts);
    f("bones", o.bones);
    f("method", o.method);
}
template <class F>
void Fields(WeightDab& o, F& f) {
    f("x", o.x);
    f("y", o.y);
}
template <class F>
void Fields(PaintWeights& o, F& f) {
    f("part", o.part);
    f("bone", o.bone);
    f("mode", o.mode);
    f("radius", o.radius);
    f("strength", o.strength);
    f("value", o.value);
    f("dabs", o.dabs);
    f("locked", o.locked);
}

// Each kind's name in the script.
// clang-format off
constexpr const char* Name(const AddBone*) { return "addBone"; }
constexpr const char* Name(const DeleteBone*) { return "deleteBone"; }
constexpr const char* Name(const RenameBone*) { return "renameBone"; }
constexpr const char* Name(const ReparentBone*) { return "reparentBone"; }
constexpr const char* Name(const SetBoneRest*) { return "setBoneRest"; }
constexpr const char* Name(const SetBoneLength*) { return "setBoneLength"; }
constexpr const char* Name(const AddImagePart*) { return "addImagePart"; }
constexpr const char* Name(const ReorderPart*) { return "reorderPart"; }
constexpr const char* Name(const SetPartHidden*) { return "setPartHidden"; }
constexpr const char* Name(const SetPartTint*) { return "setPartTint"; }
constexpr const char* Name(const SetPartBlend*) { return "setPartBlend"; }
constexpr const char* Name(const MovePartVertices*) { return "movePartVertices"; }
constexpr const char* Name(const AddClip*) { return "addClip"; }
constexpr const char* Name(const RenameClip*) { return "renameClip"; }
constexpr const char* Name(const DuplicateClip*) { return "duplicateClip"; }
constexpr const char* Name(const DeleteClip*) { return "deleteClip"; }
constexpr const char* Name(const SetClipDuration*) { return "setClipDuration"; }
constexpr const char* Name(const SetClipLoop*) { return "setClipLoop"; }
constexpr const char* Name(const SetClipFrameRate*) { return "setClipFrameRate"; }
constexpr const char* Name(const KeyBones*) { return "keyBones"; }
constexpr const char* Name(const DeleteKeys*) { return "deleteKeys"; }
constexpr const char* Name(const MoveKeys*) { return "moveKeys"; }
constexpr const char* Name(const PasteKeys*) { return "pasteKeys"; }
constexpr const char* Name(const SetKeyCurve*) { return "setKeyCurve"; }
constexpr const char* Name(const KeyPart*) { return "keyPart"; }
constexpr const char* Name(const DeletePartKey*) { return "deletePartKey"; }
constexpr const char* Name(const KeyDrawOrder*) { return "keyDrawOrder"; }
constexpr const char* Name(const DeleteDrawOrderKey*) { return "deleteDrawOrderKey"; }
// Names are matched exactly, so these last three need their hyphens where the ones above are in
// camel case. Changing any name makes scripts already written with it unreadable.
constexpr const char* Name(const MeshPartFromImage*) { return "mesh-from-image"; }
constexpr const char* Name(const AutoWeights*) { return "auto-weights"; }
constexpr const char* Name(const PaintWeights*) { return "paint-weights"; }
// clang-format on

// The weight methods' and brush modes' names, in their enums' order.
constexpr const char* kMethodNames[] = {"heat", "biharmonic"};
constexpr const char* kBrushModeNames[] = {"add", "subtract", "smooth", "replace"};

// Uses the enumerator's value as an index into the table, whose length N is deduced from the
// array. With the two method names, value 1 gives "biharmonic" and value 2 gives "?", which
// ReadEnum would refuse since neither table holds it.
template <class E, std::size_t N>
const char* EnumName(E value, const char* const (&names)[N]) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : "?";
}

// The inverse of EnumName: the index of the matching name becomes the enumerator, so a table out
// of step with its enum would silently read the wrong value. A JSON value that is not a string
// equals none of the names and ends in the error too.
template <class E, std::size_t N>
void ReadEnum(const json& value, const Where& at, E& out, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (value == names[i]) {
            out = static_cast<E>(i);
            return;
        }
    }
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        // Nothing goes before the first name, " or " before the last and a comma between the
        // others, so the brush modes read as "add", "subtract", "smooth" or "replace".
        list += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
        list += '"';
        list += names[i];
        list += '"';
    }
    Expected(at, list, value);
}

// Writes the three forms ReadCurve accepts. Control points are kept only for a Bezier curve, and a
// kind that is neither Stepped nor Bezier is written as "linear".
ordered CurveJson(const Curve& curve) {
    if (curve.kind == CurveKind::Stepped) return "stepped";
    if (curve.kind == CurveKind::Bezier) {
        // The braces make a JSON array: nlohmann builds an object from such a list only when every
        // element is itself a pair that starts with a string.
        return {Number(curve.x1), Number(curve.y1), Number(curve.x2), Number(curve.y2)};
    }
    return "linear";
}

// The visitor that Fields calls when writing; the overload chosen by a field's type decides its
// JSON form. ordered_json keeps insertion order, so keys come out in the order Fields lists them.
struct Writer {
    ordered& out;

    void operator()(const char* name, const std::string& v) { out[name] = v; }
    void operator()(const char* name, float v) { out[name] = Number(v); }
    void operator()(const char* name, bool v) { out[name] = v; }
    void operator()(const char* name, std::int32_t v) { out[name] = v; }
    void operator()(const char* name, std::size_t v) { out[name] = v; }
    void operator()(const char* name, const Tint& v) { out[name] = TintText(v.argb); }
    void operator()(const char* name, DrawBlend v) {
        out[name] = v == DrawBlend::Additive ? "additive" : "normal";
    }
    void operator()(const char* name, Channel v) { out[name] = ChannelName(v); }
    void operator()(const char* name, PartChannel v) { out[name] = PartChannelName(v); }
    void operator()(const char* name, const Curve& v) { out[name] = CurveJson(v); }
    void operator()(const char* name, WeightMethod v) { out[name] = EnumName(v, kMethodNames); }
    void operator()(const char* name, BrushMode v) { out[name] = EnumName(v, kBrushModeNames); }
    template <class T>
    requires std::integral<T>
    void operator()(const char* name, const std::vector<T>& v) { out[name] = v; }
    // Each element becomes an object filled by a Writer of its own, so an element type needs a
    // Fields overload but no Name. The vector is taken as non-const only because Fields takes its
    // argument so.
    template <class T>
    requires(!std::integral<T>) void operator()(const char* name, std::vector<T>& v) {
        ordered list = ordered::array();
        for (T& item : v) {
            ordered element = ordered::object();
            Writer inner{element};
            Fields(item, inner);
            list.push_back(std::move(element));
        }
        out[name] = std::move(list);
    }
};

// Gives "linear" as a default-made Curve, so Curve's default kind has to stay linear for a script
// to read back as written.
Curve ReadCurve(const json& value, const Where& at) {
    if (value == "linear") return {};
    if (value == "stepped") return {CurveKind::Stepped};
    // Has to come before the indexing below, because operator[] on a const json array is undefined
    // past its end. Expected leaves by throwing, so only arrays of exactly four get further.
    if (!value.is_array() || value.size() != 4) {
        Expected(at, "\"linear\", \"stepped\" or [x1, y1, x2, y2]", value);
    }
    return {CurveKind::Bezier, Float(value[0], at.Element(0)), Float(value[1], at.Element(1)),
            Float(value[2], at.Element(2)), Float(value[3], at.Element(3))};
}

// Reads each field from `object`, every one required: a script says all
// that an operation is asked, as its writer writes it.
struct Reader {
    // Held by reference, like `at`, so both must outlive the reader.
    const json& object;
    const Where& at;
    // The field names asked for so far, which Only takes as the permitted keys. Just the pointers
    // are kept, which is enough for the string literals Fields passes.
    std::vector<const char*> names;

    // Every overload below fetches its value through here, so a field added to Fields becomes both
    // required and permitted without a second list to update.
    const json& Get(const char* name) {
        names.push_back(name);
        return Require(object, at, name);
    }

    void operator()(const char* name, std::string& v) {
        const json& value = Get(name);
        // The type is tested before get, which would otherwise throw nlohmann's own type_error.
        // ReadOperationLine catches only Fault while fields are read, so that exception would
        // escape it.
        if (!value.is_string()) Expected(at.Member(name), "a string", value);
        v = value.get<std::string>();
    }
    void operator()(const char* name, float& v) { v = Float(Get(name), at.Member(name)); }
    void operator()(const char* name, bool& v) {
        const json& value = Get(name);
        if (!value.is_boolean()) Expected(at.Member(name), "true or false", value);
        v = value.get<bool>();
    }
    void operator()(const char* name, std::int32_t& v) {
        // The bounds are those of the target type, so the cast cannot change the value: 2147483647
        // fits and 2147483648 is refused.
        v = static_cast<std::int32_t>(
            Integer(Get(name), at.Member(name), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), "a 32-bit integer"));
    }
    void operator()(const char* name, std::size_t& v) {
        // The lower bound of 0 matters before the cast, which would turn -1 into a huge index. The
        // upper bound is that of a 32-bit signed integer, not of std::size_t.
        v = static_cast<std::size_t>(Integer(Get(name), at.Member(name), 0,
                                             std::numeric_limits<std::int32_t>::max(),
                                             "an index, 0 or more"));
    }
    void operator()(const char* name, Tint& v) { v.argb = ReadTint(Get(name), at.Member(name)); }
    void operator()(const char* name, DrawBlend& v) {
        const json& value = Get(name);
        if (value == "normal") {
            v = DrawBlend::Normal;
        } else if (value == "additive") {
            v = DrawBlend::Additive;
        } else {
            Expected(at.Member(name), "\"normal\" or \"additive\"", value);
        }
    }
    void operator()(const char* name, Channel& v) {
        const json& value = Get(name);
        // The string test comes first so that || skips get for other types. ChannelNamed stores
        // its result in v and reports whether the name was known. The names in the message are a
        // separate list, to be kept in step by hand.
        if (!value.is_string() || !ChannelNamed(value.get<std::string>(), v)) {
            Expected(at.Member(name), "\"rotate\", \"translate\", \"scale\", \"skew\" or \"ikMix\"",
                     value);
        }
    }
    void operator()(const char* name, PartChannel& v) {
        const json& value = Get(name);
        if (!value.is_string() || !PartChannelNamed(value.get<std::string>(), v)) {
            Expected(at.Member(name), "\"tint\", \"image\" or \"deform\"", value);
        }
    }
    void operator()(const char* name, Curve& v) { v = ReadCurve(Get(name), at.Member(name)); }
    void operator()(const char* name, WeightMethod& v) {
        ReadEnum(Get(name), at.Member(name), v, kMethodNames);
    }
    void operator()(const char* name, BrushMode& v) {
        ReadEnum(Get(name), at.Member(name), v, kBrushModeNames);
    }
    template <class T>
    requires std::integral<T>
    void operator()(const char* name, std::vector<T>& v) {
        const Where listAt = at.Member(name);
        const json& list = Array(Get(name), listAt);
        v.clear();
        v.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            // A signed element type lets -1 through and refuses -2, while an unsigned one starts
            // at 0. A failure names the element by its index in the list.
            v.push_back(static_cast<T>(
                Integer(list[i], listAt.Element(i), std::is_signed_v<T> ? -1 : 0,
                        std::numeric_limits<std::int32_t>::max(), "an index, 0 or more")));
        }
    }
    template <class T>
    requires(!std::integral<T>) void operator()(const char* name, std::vector<T>& v) {
        const Where listAt = at.Member(name);
        const json& list = Array(Get(name), listAt);
        v.clear();
        v.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where itemAt = listAt.Element(i);
            // A new Reader for each element starts with no names, so that Only below judges the
            // element by its own fields. That refuses unknown keys inside lists as well as at the
            // top.
            Reader inner{Object(list[i], itemAt), itemAt, {}};
            T item{};
            Fields(item, inner);
            inner.Only();
            v.push_back(std::move(item));
        }
    }

    // Refuses a key that is not a field (nor "op" at the top).
    void Only(bool op = false) {
        // Has to run after Fields: until Get has recorded the names, each field would look
        // unknown. The first unknown key found ends the reading.
        for (const auto& [key, value] : object.items()) {
            bool known = op && key == "op";
            // The key is a std::string, so == compares the text and not the pointers.
            for (const char* n : names) known = known || key == n;
            if (known) continue;
            // The message lists what would have been accepted. A deleteBone line with a stray
            // "name" key is told "known here: op, bone".
            std::string list = op ? "op" : "";
            for (const char* n : names) {
                if (!list.empty()) list += ", ";
                list += n;
            }
            const std::string shown = ShownName(key);
            Throw(at.Member(shown.c_str()), "unknown key (known here: " + list + ")");
        }
    }
};

// Compares the name with each alternative of the variant in turn; || stops at the first match,
// where emplace replaces whatever `op` held with a fresh operation of that kind. The null pointer
// only selects the Name overload and is never dereferenced, and an alternative without one does
// not compile. With no match it returns false and `op` is unchanged.
template <std::size_t... I>
bool MakeNamed(const std::string& name, Operation& op, std::index_sequence<I...>) {
    return ((name == Name(static_cast<std::variant_alternative_t<I, Operation>*>(nullptr))
                 ? (op.emplace<I>(), true)
                 : false) ||
            ...);
}

// Joins every operation's name in the variant's order for the error about an unknown "op". The
// fold runs once per alternative and puts ", " before each name but the first.
std::string KindList() {
    std::string list;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((list += (I == 0 ? "" : ", "),
          list += Name(static_cast<std::variant_alternative_t<I, Operation>*>(nullptr))),
         ...);
    }
    (std::make_index_sequence<std::variant_size_v<Operation>>{});
    return list;
}

}  // namespace

const char* OperationName(const Operation& op) {
    return std::visit([](const auto& o) { return Name(&o); }, op);
}

std::string OperationLine(const Operation& op) {
    ordered out = ordered::object();
    // Set before the fields are visited, so that "op" leads the line. Reading does not depend on
    // this, as keys may come in any order.
    out["op"] = OperationName(op);
    Writer writer{out};
    // The writer only reads the fields; Fields takes them as the reader
    // does, to list them once.
    std::visit(
        [&](const auto& o) {
            Fields(const_cast<std::remove_const_t<std::remove_reference_t<decltype(o)>>&>(o),
                   writer);
        },
        op);
    // An indent of -1 keeps the object on one line, and a newline inside a string is escaped, so a
    // line stays one operation. Bytes that are not valid UTF-8 are replaced by U+FFFD instead of
    // making dump throw, so such a name does not read back the same.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ReadOperationLine(std::string_view line, Operation& op, std::string& error) {
    // Parses the line, lets "op" choose the alternative, then fills its fields. On failure `op`
    // may already hold the new kind with some fields read, so a caller must not use it after
    // false.
    json document;
    try {
        document = json::parse(line.begin(), line.end());
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 7:
        // syntax error ...": the column, and the reason after it.
        const std::string what = e.what();
        const std::size_t column = what.find("column ");
        // Starting at "column " skips any ": " earlier in the text. Where no ": " is found, the
        // whole message is kept.
        const std::size_t reason = what.find(": ", column == std::string::npos ? 0 : column);
        error = "column " + std::to_string(e.byte) +
                ": not JSON: " + (reason == std::string::npos ? what : what.substr(reason + 2));
        return false;
    } catch (const json::exception& e) {
        // A number too large for a double.
        std::string what = e.what();
        // Drops the bracketed exception id, leaving for 1e999 a text like "number overflow parsing
        // '1e999'". parse_error derives from json::exception, so its handler has to stand before
        // this one.
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        error = what + "; numbers must fit a single-precision float";
        return false;
    }
    try {
        const json& object = Object(document, kTop);
        const json& kind = Require(object, kTop, "op");
        // MakeNamed does its work inside this condition: once it has passed, `op` holds the right
        // alternative for the visit below.
        if (!kind.is_string() ||
            !MakeNamed(kind.get<std::string>(), op,
                       std::make_index_sequence<std::variant_size_v<Operation>>{})) {
            Expected(kTop.Member("op"), "the name of an operation (" + KindList() + ")", kind);
        }
        std::visit(
            [&](auto& o) {
                Reader reader{object, kTop, {}};
                Fields(o, reader);
                // True permits "op", which was fetched directly above and not through the reader,
                // and so is missing from its names.
                reader.Only(true);
            },
            op);
    } catch (const Fault& fault) {
        error = fault.path + ": " + fault.what;
        return false;
    }
    return true;
}

bool ReadEditScript(std::string_view text, const std::string& name, std::vector<Operation>& ops,
                    std::string& error, std::vector<std::size_t>* lines) {
    // The outputs are emptied first and filled only after the last line has been read, from the
    // local vectors. A bad line therefore leaves both empty, however many good ones came before
    // it.
    ops.clear();
    if (lines != nullptr) lines->clear();
    std::vector<Operation> read;
    std::vector<std::size_t> numbers;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this goes one past the size, which ends the loop: in
        // "a\nb" start takes the values 0, 2 and 4. A newline at the very end adds no empty line.
        start = end + 1;
        // Counted before blank lines are skipped, so that errors give the line's place in the file
        // and not the operation's index.
        ++number;
        // Without this, a blank line in a file with CRLF endings would still hold "\r", pass the
        // blank test below as content and fail as JSON.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        Operation op;
        std::string why;
        if (!ReadOperationLine(line, op, why)) {
            error = name + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        read.push_back(std::move(op));
        // Pushed together with the operation, so that both vectors share their indices;
        // RunEditScript relies on it to name a failed edit's line.
        numbers.push_back(number);
    }
    ops = std::move(read);
    if (lines != nullptr) *lines = std::move(numbers);
    return true;
}

std::string EditScriptText(const std::vector<Operation>& ops) {
    std::string text;
    for (const Operation& op : ops) {
        text += OperationLine(op);
        text += '\n';
    }
    return text;
}

bool HistoryScript(const CHistory& history, std::string& text, std::string& error) {
    if (history.Dropped() > 0) {
        error = "the oldest " + std::to_string(history.Dropped()) +
                " edits were dropped from the history for its memory bound, so no script can "
                "replay it on the rig opened";
        return false;
    }
    text.clear();
    // Stops at Done(), which leaves out steps that were undone and could still be redone.
    for (std::size_t i = 0; i < history.Done(); ++i) {
        text += OperationLine(history.Step(i));
        text += '\n';
    }
    return true;
}

bool ApplyEditScript(std::vector<Operation>& ops, Rig& rig, std::size_t& failed,
                     std::string& error) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (!ApplyOperation(ops[i], rig, error)) {
            // The test lowers j before the body uses it, so a failure at index 2 reverts 1 and
            // then 0, and one at index 0 reverts nothing. Newest first, because each edit was made
            // on the rig its predecessors left. The failed operation is not reverted, which relies
            // on ApplyOperation leaving the rig unchanged when it fails.
            for (std::size_t j = i; j-- > 0;) RevertOperation(ops[j], rig);
            failed = i;
            return false;
        }
    }
    return true;
}

bool RunEditScript(const std::string& file, const std::string& script, const std::string& out,
                   std::string& error, const DragonBonesOptions& from) {
    std::string text;
    error.clear();  // what the reader fills in when it fails
    std::error_code failed;
    // The overload with an error code does not throw. A path that cannot be examined counts as no
    // directory here and is left for ReadTextFile to report.
    if (std::filesystem::is_directory(script, failed)) {
        error = script + ": is a directory, not an edit script";
        return false;
    }
    if (!ReadTextFile(script, text, error)) return false;
    std::vector<Operation> ops;
    std::vector<std::size_t> lines;
    // The whole script is read before the document is opened, so a bad line anywhere is reported
    // before any edit is tried.
    if (!ReadEditScript(text, script, ops, error, &lines)) return false;
    std::optional<CEditDocument> document = CEditDocument::Open(file, error, from);
    if (!document) return false;
    // A session's unsaved edits in a recovery file are the editor's to offer.
    document->KeepRecoveryFiles();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::string why;
        // The operation is moved into the document, so ops[i] must not be used afterwards; the
        // message takes its line number from `lines` instead.
        if (!document->Do(std::move(ops[i]), why)) {
            error = script + ":" + std::to_string(lines[i]) + ": " + why;
            return false;
        }
    }
    // The only save, reached once every edit has succeeded. A failure above returns first, and the
    // edits made so far go with the local document.
    return out.empty() ? document->Save(error) : document->SaveAs(out, error);
}

}  // namespace skm
