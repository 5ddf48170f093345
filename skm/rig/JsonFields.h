#pragma once

// The pieces the rig file's readers and writers share, and share with the
// importers of other formats: where a value is in the document, the
// one-line fault that names it, readers of fields that check what they
// read, and the rig file's own reading steps.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "skm/rig/RigFile.h"

namespace skm {

namespace rigjson {

using nlohmann::json;

// Where a value is: a chain of keys and indices up to the top level, kept
// on the stack and spelled out ("vertices[3].influences[0].bone") only for
// a message, so that a good file costs no string per field.
struct Where {
    const Where* parent = nullptr;
    const char* key = nullptr;  // a member, or else
    std::size_t index = 0;      // an element

    Where Member(const char* k) const { return {this, k, 0}; }
    Where Element(std::size_t i) const { return {this, nullptr, i}; }

    std::string Path() const {
        if (parent == nullptr) return key != nullptr ? key : "the top level";
        std::string path =
            parent->parent == nullptr && parent->key == nullptr ? "" : parent->Path();
        if (key != nullptr) return path.empty() ? key : path + "." + key;
        return path + "[" + std::to_string(index) + "]";
    }
};
inline const Where kTop{};

// A wrong value: where it is, and what is wrong with it. Thrown inside the
// checker only, and turned into the one line of the result.
struct Fault {
    std::string path;
    std::string what;
};

[[noreturn]] inline void Throw(const Where& at, std::string what) {
    throw Fault{at.Path(), std::move(what)};
}

// The value found, short enough for one line.
inline std::string Found(const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        case json::value_t::null:
            return "null";
        case json::value_t::string: {
            std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
            if (text.size() > 40) text = text.substr(0, 36) + "...\"";
            return "the string " + text;
        }
        default:
            return value.dump();
    }
}

[[noreturn]] inline void Expected(const Where& at, const std::string& what, const json& found) {
    Throw(at, "expected " + what + ", found " + Found(found));
}

inline const json& Require(const json& object, const Where& at, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) Throw(at.Member(key), "missing");
    return *it;
}

inline void OnlyKeys(const json& object, const Where& at,
                     std::initializer_list<const char*> known) {
    for (const auto& [key, value] : object.items()) {
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (ok) continue;
        std::string list;
        for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
        // The key as JSON writes it, so that a newline in it cannot break
        // the message's one line.
        const std::string shown = ShownName(key);
        Throw(at.Member(shown.c_str()), "unknown key (known here: " + list + ")");
    }
}

inline const json& Object(const json& value, const Where& at) {
    if (!value.is_object()) Expected(at, "an object", value);
    return value;
}

inline const json& Array(const json& value, const Where& at) {
    if (!value.is_array()) Expected(at, "an array", value);
    return value;
}

inline std::int64_t Integer(const json& value, const Where& at, std::int64_t low, std::int64_t high,
                            const char* what) {
    if (value.is_number_unsigned()) {
        // JSON's non-negative integers come as unsigned: below `low` too.
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(u) < low) {
            Throw(at, value.dump() + " is not " + what);
        }
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_number_integer()) Expected(at, std::string("an integer, ") + what, value);
    const auto i = value.get<std::int64_t>();
    if (i < low || i > high) Throw(at, value.dump() + " is not " + what);
    return i;
}

inline float Float(const json& value, const Where& at) {
    if (!value.is_number()) Expected(at, "a number", value);
    const double d = value.get<double>();
    const auto f = static_cast<float>(d);
    if (!std::isfinite(d) || !std::isfinite(f)) {
        Throw(at, value.dump() + " is not a finite single-precision number");
    }
    return f;
}

// The string at `key`, required; `what` says what it must be otherwise.
inline const std::string& StringField(const json& object, const Where& at, const char* key,
                                      const char* what = "a string") {
    const json& value = Require(object, at, key);
    if (!value.is_string()) Expected(at.Member(key), what, value);
    return value.get_ref<const std::string&>();
}

inline float FloatField(const json& object, const Where& at, const char* key) {
    return Float(Require(object, at, key), at.Member(key));
}

inline void Limit(std::size_t count, std::size_t limit, const Where& at, const char* things) {
    if (count > limit) {
        Throw(at, std::to_string(count) + " " + things + ", more than the limit of " +
                      std::to_string(limit));
    }
}

// Characters, not bytes: the parser has already refused text that is not
// UTF-8, so every byte but a continuation byte starts one.
inline std::size_t CodePoints(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The shortest decimal that reads back as the same float; JSON numbers are
// read as doubles and then rounded to float, so that is checked too.
inline json Number(float f) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, f);
    if (ec == std::errc{}) {
        *end = '\0';
        const double d = std::strtod(text, nullptr);
        if (static_cast<float>(d) == f && std::signbit(d) == std::signbit(f)) return d;
    }
    return static_cast<double>(f);
}

// The required `name` of a clip or a constraint: 1 to 100 characters.
inline std::string RequiredName(const json& object, const Where& at) {
    const Where nameAt = at.Member("name");
    const json& name = Require(object, at, "name");
    if (!name.is_string()) Expected(nameAt, "a string", name);
    std::string text = name.get<std::string>();
    if (std::string bad = BadName(text); !bad.empty()) Throw(nameAt, std::move(bad));
    return text;
}

// Throws where item `index` of the list `list` (its JSON `items`) has the
// name of an earlier one, which `earlier` holds.
template <class Item>
void RequireUniqueName(const std::vector<Item>& earlier, const json& items, std::size_t index,
                       const Where& at, const char* list) {
    const std::string& name = items[index]["name"].template get_ref<const std::string&>();
    for (std::size_t j = 0; j < earlier.size(); ++j) {
        if (earlier[j].name == name) {
            Throw(at.Element(index).Member("name"), Found(items[index]["name"]) +
                                                        " is already the name of " + list + "[" +
                                                        std::to_string(j) + "]");
        }
    }
}

// The text of the file at `path`, up to kMaxRigFileBytes (a regular file
// read at its size, anything else in pieces); false, with `error` naming
// the file, when it cannot be had.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error,
                  FileId* id = nullptr);

// ReadTextFile, with `reason` saying why not in a few words, without the
// path ("cannot open it: No such file or directory").
bool ReadText(const std::string& path, std::string& text, std::string& reason,
              FileId* id = nullptr);

// What `source` gives for `request`; an exception thrown out of it is
// taken as its failure, its what() the reason.
RigFileData Ask(const RigFileSource& source, const RigFileRequest& request);

// The whole text of what a source gave, up to kMaxRigFileBytes (a reader
// is read no further than one byte past); false, with `reason` in a few
// words, when it is not had.
bool SourcedText(RigFileData& data, std::string& text, std::string& reason);

// `text` parsed as one JSON value, with nothing but whitespace after it;
// false, with one line naming `name` and the line and column, otherwise.
bool ParseJson(std::string_view text, const std::string& name, json& document, std::string& error);

// A parsed rig file checked and read, its images asked of `source` from
// `folder` (each one read in the result's inputs); what ParseRig and
// LoadRigText do once the text is JSON.
RigLoad ReadRigDocument(const json& document, const std::string& name, const std::string& folder,
                        const RigFileSource& source, const RigLoadOptions& options);

// The folder a file's relative names are found from: "." for a bare name.
std::string FolderOf(const std::string& path);

// "a bone (there are N)": what a bone index must be, for its messages.
std::string ABone(const Rig& rig);

// One vertex: its bind position and its influences on the rig's bones
// (`aBone` from ABone), or, for `wholeBone` 0 or more, bound whole to that
// bone with no influences given. With `uv` it is a part's vertex, and its
// texture coordinates go there. Weights that do not sum to 1 add a warning.
MeshVertex ReadVertex(const json& vertex, const Where& here, const Rig& rig,
                      const std::string& aBone, std::int32_t wholeBone, TexCoord* uv,
                      const std::string& name, std::vector<std::string>& warnings);

// A vertex as one line of JSON, with its texture coordinates where given and
// its influences unless it is bound whole to its part's bone.
std::string VertexText(const MeshVertex& v, const TexCoord* uv, bool influences);

}  // namespace rigjson

}  // namespace skm
