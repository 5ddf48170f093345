/*
 * Turns the JSON text of a rig into a checked Rig, and a Rig back into such text. Loading runs
 * from LoadRigFile through ReadWhole to ParseRig, which parses the whole document and then has
 * ReadRig walk it: bones, then vertices, then triangles, since the later stages take their index
 * limits from what the earlier ones stored. The readers carry a Where along and throw a Fault at
 * the first wrong value; ParseRig turns it into the result's error, so no half-read rig is
 * returned. Writing goes through RigToJson and WriteRigText, which applies the same size limit as
 * reading.
 */
#include "rig/RigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "io/AtomicWrite.h"

namespace {

using nlohmann::json;

// RigToJson writes it and ReadRig compares against it, so after a change here the files already
// written fail the check. ReadRig's message spells the name out separately.
constexpr const char* kFormat = "skinned-mesh-rig";
constexpr int kVersion = 1;
// How far a vertex's weights may sum from 1 before a warning: 0.5 + 0.4995 passes, 0.6 + 0.3 does
// not.
constexpr double kWeightSumTolerance = 1e-3;

// Where a value is: a chain of keys and indices up to the top level, kept
// on the stack and spelled out ("vertices[3].influences[0].bone") only for
// a message, so that a good file costs no string per field.
struct Where {
    // Not owned: the parent must outlive this link. Named locals and temporaries passed straight
    // into a call do; a stored chain such as at.Member("a").Element(0) would point at a temporary
    // already gone.
    const Where* parent = nullptr;
    const char* key = nullptr;  // a member, or else
    std::size_t index = 0;      // an element

    Where Member(const char* k) const { return {this, k, 0}; }
    Where Element(std::size_t i) const { return {this, nullptr, i}; }

    // Recurses to the top and builds the text on the way back: "vertices", then "vertices[3]",
    // then "vertices[3].influences", and so on.
    std::string Path() const {
        if (parent == nullptr) return key != nullptr ? key : "the top level";
        // A parent with neither parent nor key is the top level; it adds nothing, so a path starts
        // with "bones" and not with "the top level.bones".
        std::string path =
            parent->parent == nullptr && parent->key == nullptr ? "" : parent->Path();
        if (key != nullptr) return path.empty() ? key : path + "." + key;
        return path + "[" + std::to_string(index) + "]";
    }
};
const Where kTop{};

// A wrong value: where it is, and what is wrong with it. Thrown inside the
// checker only, and turned into the one line of the result.
struct Fault {
    std::string path;
    std::string what;
};

// The path is spelled out here, while the chain of Wheres is still on the stack. Unwinding to the
// catch in ParseRig destroys those links, so a Fault carries finished strings and no pointers.
[[noreturn]] void Throw(const Where& at, std::string what) {
    throw Fault{at.Path(), std::move(what)};
}

// The value found, short enough for one line.
std::string Found(const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        case json::value_t::null:
            return "null";
        case json::value_t::string: {
            std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
            // The dumped text includes its quotes. A longer one keeps its first 36 bytes, the
            // opening quote among them, and gets three dots and a closing quote: 40 bytes again.
            if (text.size() > 40) text = text.substr(0, 36) + "...\"";
            return "the string " + text;
        }
        default:
            return value.dump();
    }
}

[[noreturn]] void Expected(const Where& at, const std::string& what, const json& found) {
    Throw(at, "expected " + what + ", found " + Found(found));
}

// The reference points into the parsed document and is good for as long as that document lives.
const json& Require(const json& object, const Where& at, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) Throw(at.Member(key), "missing");
    return *it;
}

// An unknown key is an error and not skipped, so that a misspelt optional key, "triangels" say,
// does not load as a rig without triangles. A new key in the format has to be added to the
// caller's list as well as read.
void OnlyKeys(const json& object, const Where& at, std::initializer_list<const char*> known) {
    for (const auto& [key, value] : object.items()) {
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (ok) continue;
        std::string list;
        for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
        // The key as JSON writes it, so that a newline in it cannot break
        // the message's one line.
        const std::string shown = ShownName(key);
        // Member keeps only the pointer, so `shown` has to stay alive until Throw has built the
        // path.
        Throw(at.Member(shown.c_str()), "unknown key (known here: " + list + ")");
    }
}

const json& Object(const json& value, const Where& at) {
    if (!value.is_object()) Expected(at, "an object", value);
    return value;
}

const json& Array(const json& value, const Where& at) {
    if (!value.is_array()) Expected(at, "an array", value);
    return value;
}

std::int64_t Integer(const json& value, const Where& at, std::int64_t low, std::int64_t high,
                     const char* what) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) Throw(at, value.dump() + " is not " + what);
        return static_cast<std::int64_t>(u);
    }
    // 1.0 is refused too: the parser stores a number with a fraction or an exponent as floating
    // point, whatever its value.
    if (!value.is_number_integer()) Expected(at, std::string("an integer, ") + what, value);
    const auto i = value.get<std::int64_t>();
    if (i < low || i > high) Throw(at, value.dump() + " is not " + what);
    return i;
}

float Float(const json& value, const Where& at) {
    if (!value.is_number()) Expected(at, "a number", value);
    const double d = value.get<double>();
    const auto f = static_cast<float>(d);
    // Both tests matter: 1e39 is a finite double but lies beyond the largest float, about 3.4e38,
    // and would go into the rig as infinity. A number too small for a float is let through and
    // rounds to zero or a denormal.
    if (!std::isfinite(d) || !std::isfinite(f)) {
        Throw(at, value.dump() + " is not a finite single-precision number");
    }
    return f;
}

float FloatField(const json& object, const Where& at, const char* key) {
    return Float(Require(object, at, key), at.Member(key));
}

// Callers check this before they reserve, so an oversized array is refused before memory is set
// aside for its elements. A count equal to the limit passes.
void Limit(std::size_t count, std::size_t limit, const Where& at, const char* things) {
    if (count > limit) {
        Throw(at, std::to_string(count) + " " + things + ", more than the limit of " +
                      std::to_string(limit));
    }
}

// Characters, not bytes: the parser has already refused text that is not
// UTF-8, so every byte but a continuation byte starts one.
std::size_t CodePoints(const std::string& text) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx. A two-byte letter stored as C3 A9 counts once: C3
    // & C0 is C0, A9 & C0 is 80.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Fills rig.bones and rig.boneNames in step, one entry each per element. Requiring each parent to
// be an earlier bone rules out cycles and lets later code go through the bones once, parents
// first.
void ReadBones(const json& bones, const Where& at, Rig& rig) {
    Array(bones, at);
    if (bones.empty()) Throw(at, "no bones; a rig needs at least its root");
    Limit(bones.size(), kMaxBones, at, "bones");
    rig.bones.reserve(bones.size());
    rig.boneNames.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Where here = at.Element(i);
        const json& bone = Object(bones[i], here);
        OnlyKeys(bone, here, {"name", "parent", "x", "y", "angle"});
        const Where parentAt = here.Member("parent");
        const json& parentValue = Require(bone, here, "parent");
        if (!parentValue.is_number_integer()) Expected(parentAt, "an integer", parentValue);
        // Past the signed range it is no bone at all; read as signed it
        // would wrap round to -1 or below.
        const bool huge = parentValue.is_number_unsigned() &&
                          parentValue.get<std::uint64_t>() >
                              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const auto parent =
            huge ? std::numeric_limits<std::int64_t>::max() : parentValue.get<std::int64_t>();
        if (i == 0 && parent != -1) {
            Throw(parentAt, parentValue.dump() +
                                " for bones[0]; the first bone is the root, whose parent is -1");
        }
        if (i > 0 && parent == -1) {
            Throw(parentAt, "-1 makes a second root; only bones[0] is the root");
        }
        // For bones[2] this leaves 0 and 1: a bone can be neither its own parent nor the child of
        // a later one. The cast below cannot lose anything after these checks.
        if (i > 0 && (parent < 0 || parent >= static_cast<std::int64_t>(i))) {
            Throw(parentAt, parentValue.dump() + " is not an earlier bone");
        }
        BoneSetup setup{};
        setup.parent = static_cast<std::int32_t>(parent);
        setup.x = FloatField(bone, here, "x");
        setup.y = FloatField(bone, here, "y");
        setup.angle = FloatField(bone, here, "angle");
        rig.bones.push_back(setup);

        std::string name;
        // The name is optional, but an empty one that is written out is refused, because an empty
        // entry in boneNames means unnamed.
        if (const auto it = bone.find("name"); it != bone.end()) {
            const Where nameAt = here.Member("name");
            if (!it->is_string()) Expected(nameAt, "a string", *it);
            name = it->get<std::string>();
            const std::size_t characters = CodePoints(name);
            if (characters == 0 || characters > kMaxBoneNameLength) {
                Throw(nameAt, "a name is 1 to " + std::to_string(kMaxBoneNameLength) +
                                  " characters, found " + std::to_string(characters));
            }
            // This bone's own name is not in boneNames yet, so the search covers the earlier bones
            // only; pushing it first would make the name clash with itself.
            const int earlier = FindBone(rig, name);
            if (earlier >= 0) {
                Throw(nameAt, Found(*it) + " is already the name of bones[" +
                                  std::to_string(earlier) + "]");
            }
        }
        // Pushed for unnamed bones too, or the names after them would belong to the wrong bones.
        rig.boneNames.push_back(std::move(name));
    }
}

// Needs rig.bones filled: its size bounds the bone indices, and ReadBones has refused an empty
// list, so bones - 1 is at least 0. Bad indices and weights throw, while a poor weight sum only
// adds a warning.
void ReadVertices(const json& vertices, const Where& at, Rig& rig, const std::string& name,
                  std::vector<std::string>& warnings) {
    Array(vertices, at);
    Limit(vertices.size(), kMaxVertices, at, "vertices");
    const auto bones = static_cast<std::int64_t>(rig.bones.size());
    const std::string aBone = "a bone (there are " + std::to_string(bones) + ")";
    rig.vertices.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Where here = at.Element(i);
        const json& vertex = Object(vertices[i], here);
        OnlyKeys(vertex, here, {"x", "y", "influences"});
        // Zeroed, so the influence slots past influenceCount and the skinned positions hold 0.
        MeshVertex v{};
        v.x = FloatField(vertex, here, "x");
        v.y = FloatField(vertex, here, "y");
        const Where influencesAt = here.Member("influences");
        const json& influences = Array(Require(vertex, here, "influences"), influencesAt);
        // Has to come before the loop, which writes v.boneIndex[k] and v.weight[k] without a
        // further bound.
        if (influences.size() > static_cast<std::size_t>(kMaxInfluences)) {
            Throw(influencesAt, std::to_string(influences.size()) +
                                    " influences, more than the limit of " +
                                    std::to_string(kMaxInfluences));
        }
        // Summed as double, so that adding up the float weights brings in next to no error of its
        // own.
        double sum = 0.0;
        for (std::size_t k = 0; k < influences.size(); ++k) {
            const Where influenceAt = influencesAt.Element(k);
            const json& influence = Object(influences[k], influenceAt);
            OnlyKeys(influence, influenceAt, {"bone", "weight"});
            v.boneIndex[k] = static_cast<std::int32_t>(
                Integer(Require(influence, influenceAt, "bone"), influenceAt.Member("bone"), 0,
                        bones - 1, aBone.c_str()));
            const json& weight = Require(influence, influenceAt, "weight");
            v.weight[k] = Float(weight, influenceAt.Member("weight"));
            if (v.weight[k] < 0.0f) {
                Throw(influenceAt.Member("weight"),
                      Found(weight) + " is negative; weights are 0 or more");
            }
            sum += v.weight[k];
        }
        v.influenceCount = static_cast<std::int32_t>(influences.size());
        // A vertex without influences is allowed and has no sum to judge. The weights are stored
        // as read and not scaled to 1, so a file keeps its numbers when it is loaded and written
        // again.
        if (!influences.empty() && std::fabs(sum - 1.0) > kWeightSumTolerance) {
            std::ostringstream warning;
            warning << name << ": " << here.Path() << ": the weights sum to " << sum
                    << ", not 1; they are used as they are";
            warnings.push_back(warning.str());
        }
        rig.vertices.push_back(v);
    }
}

// Needs rig.vertices filled, as its size gives the upper limit for the corners. Only the indices
// are looked at: a triangle that repeats a corner, such as [2,2,2], is kept.
void ReadTriangles(const json& triangles, const Where& at, Rig& rig) {
    Array(triangles, at);
    Limit(triangles.size(), kMaxTriangles, at, "triangles");
    const auto count = static_cast<std::int64_t>(rig.vertices.size());
    const std::string aVertex = "a vertex (there are " + std::to_string(count) + ")";
    rig.triangles.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Where here = at.Element(i);
        const json& corners = Array(triangles[i], here);
        if (corners.size() != 3) {
            Throw(here, "expected 3 vertex indices, found " + std::to_string(corners.size()));
        }
        MeshTriangle t{};
        for (std::size_t k = 0; k < 3; ++k) {
            t.v[k] = static_cast<std::int32_t>(
                Integer(corners[k], here.Element(k), 0, count - 1, aVertex.c_str()));
        }
        rig.triangles.push_back(t);
    }
}

// "format", "version" and "triangles" may be left out, "bones" and "vertices" may not, though the
// vertices may be an empty array. The warnings go straight into the caller's list, even if a later
// value then throws.
Rig ReadRig(const json& document, const std::string& name, std::vector<std::string>& warnings) {
    if (!document.is_object()) Expected(kTop, "an object", document);
    OnlyKeys(document, kTop, {"format", "version", "bones", "vertices", "triangles"});
    if (const auto it = document.find("format"); it != document.end()) {
        if (!it->is_string() || *it != kFormat) {
            Expected(kTop.Member("format"), "\"skinned-mesh-rig\"", *it);
        }
    }
    if (const auto it = document.find("version"); it != document.end()) {
        Integer(*it, kTop.Member("version"), kVersion, kVersion,
                "a version this program reads (1)");
    }
    Rig rig;
    // These three steps must keep their order: the vertices refer to bones and the triangles to
    // vertices by index.
    ReadBones(Require(document, kTop, "bones"), kTop.Member("bones"), rig);
    ReadVertices(Require(document, kTop, "vertices"), kTop.Member("vertices"), rig, name, warnings);
    if (const auto it = document.find("triangles"); it != document.end()) {
        ReadTriangles(*it, kTop.Member("triangles"), rig);
    }
    return rig;
}

// The line and column, from 1, of the byte at `offset`.
std::string Position(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < std::min(offset, text.size()); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// nlohmann's parse errors read "[json.exception.parse_error.101] parse error
// at line 3, column 7: syntax error while ...": keep the part after the
// position, and give the position as FILE:LINE:COLUMN.
std::string ParseErrorLine(const std::string& name, std::string_view text,
                           const json::parse_error& error) {
    std::string what = error.what();
    // The first ": " is the one after the position, since the library's text before it has no
    // other colon followed by a space.
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    // error.byte counts from 1 and Position takes an offset from 0, hence the step back; 0 stays
    // 0, as subtracting from it would wrap round to a huge offset.
    return name + ":" + Position(text, error.byte == 0 ? 0 : error.byte - 1) + ": " + what;
}

// The shortest decimal that reads back as the same float; JSON numbers are
// read as doubles and then rounded to float, so that is checked too.
json Number(float f) {
    char text[32];
    // to_chars does not end its text with a NUL, and strtod needs one. The shortest form of a
    // float is far shorter than 32 characters, so there is room for it at `end`.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, f);
    if (ec == std::errc{}) {
        *end = '\0';
        const double d = std::strtod(text, nullptr);
        // The sign is compared apart because -0.0 == 0.0 holds, and a negative zero should keep
        // its sign.
        if (static_cast<float>(d) == f && std::signbit(d) == std::signbit(f)) return d;
    }
    return static_cast<double>(f);
}

// The whole of an open file, up to the size limit; `error` says why not.
// A regular file is read into a buffer of its own size; anything else (a
// pipe) in growing pieces, never past one byte more than the limit.
void ReadWhole(int fd, const std::string& path, std::string& text, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = path + ": cannot read it: " + std::strerror(errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        error = path + ": is a directory, not a rig file";
        return;
    }
    const bool regular = S_ISREG(info.st_mode);
    // Refuses an oversized file before a buffer is allocated. The loop checks again, because a
    // pipe has no size to go by and a file may grow while it is read.
    if (regular && static_cast<std::uintmax_t>(info.st_size) > kMaxRigFileBytes) {
        error = path + ": " + std::to_string(info.st_size) + " bytes, more than the limit of " +
                std::to_string(kMaxRigFileBytes) + " bytes";
        return;
    }
    constexpr std::size_t kPiece = 64 << 10;
    // One byte past the size, to see the end (or a file that grew).
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 1 : kPiece;
    // The space from `filled` to `capacity` is never empty when read is called; a read of zero
    // bytes would return 0 and pass for the end of the file.
    std::size_t filled = 0;
    for (;;) {
        text.resize(capacity);
        const ssize_t n = read(fd, text.data() + filled, capacity - filled);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so the same read is
            // tried again.
            if (errno == EINTR) continue;
            error = path + ": cannot read it: " + std::strerror(errno);
            return;
        }
        // Only a return of 0 ends the loop; a short read, usual with a pipe, just goes round
        // again. A regular file of 100 bytes takes two reads: 100 bytes into a buffer of 101, then
        // 0.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled > kMaxRigFileBytes) {
            error =
                path + ": more than the limit of " + std::to_string(kMaxRigFileBytes) + " bytes";
            return;
        }
        // Doubling keeps the number of resizes low. The cap leaves one byte past the limit, enough
        // for the check above to tell a file at the limit from a larger one.
        if (filled == capacity) capacity = std::min(capacity * 2, kMaxRigFileBytes + 1);
    }
    // Cuts off the unused tail, whose zero bytes ParseRig would otherwise find and report as a NUL
    // after the value.
    text.resize(filled);
}

}  // namespace

// Lets the JSON writer do the escaping and then drops the quotes it puts round the text. A newline
// comes out as a backslash and an n, and bytes that are not UTF-8 are replaced instead of
// throwing.
std::string ShownName(const std::string& text) {
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

// `name` only labels the messages. On failure `error` is set and the rig stays unset; warnings are
// returned only with a rig.
RigLoad ParseRig(std::string_view text, const std::string& name) {
    RigLoad result;
    if (text.empty()) {
        result.error = name + ": the file is empty; a rig file holds one JSON object";
        return result;
    }
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& error) {
        result.error = ParseErrorLine(name, text, error);
        return result;
    } catch (const json::exception& error) {
        // A number too large for a double: "[json.exception.out_of_range.406]
        // number overflow parsing '1e999'".
        std::string what = error.what();
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        result.error = name + ": " + what + "; numbers must fit a single-precision float";
        return result;
    }
    // The parser takes a NUL byte for the end of its input, so a value
    // followed by one and anything at all would otherwise load. Inside the
    // value a NUL is already a parse error, so one found here follows it.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        result.error = name + ":" + Position(text, nul) +
                       ": a NUL byte after the JSON value; only whitespace may follow it";
        return result;
    }
    // The readers' Faults are not std::exceptions and are caught nowhere else, so a reader must be
    // called from inside this block.
    try {
        result.rig = ReadRig(document, name, result.warnings);
    } catch (const Fault& fault) {
        result.rig.reset();
        // Vertices read before the fault may have left warnings about a rig that is not returned.
        result.warnings.clear();
        result.error = name + ": " + fault.path + ": " + fault.what;
    }
    return result;
}

RigLoad LoadRigFile(const std::string& path) {
    RigLoad result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = path + ": cannot open it: " + std::strerror(errno);
        return result;
    }
    std::string text;
    std::string error;
    ReadWhole(fd, path, text, error);
    // Closed before the error is looked at, so both ways out release the descriptor. The message
    // already holds errno's text, which close could otherwise change.
    close(fd);
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    // The path serves as the name, so messages about the content start with it just as those about
    // opening and reading do.
    return ParseRig(text, path);
}

// Writes only keys that ReadRig knows, since any other would make the file fail to load. The text
// is joined by hand to control the line breaks, while the library writes each element and so takes
// care of escaping.
std::string RigToJson(const Rig& rig) {
    // One bone, vertex or triangle a line: a file a person can read and diff.
    std::string text = "{\n \"format\": \"" + std::string(kFormat) +
                       "\",\n \"version\": " + std::to_string(kVersion) + ",\n \"bones\": [";
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        // ordered_json keeps the keys in the order they are set; the plain json type would sort
        // them and put "angle" before "name".
        nlohmann::ordered_json bone;
        // An unnamed bone gets no key at all, because ReadBones refuses an empty name. The index
        // check allows for a rig whose boneNames is shorter than its bones.
        if (i < rig.boneNames.size() && !rig.boneNames[i].empty()) bone["name"] = rig.boneNames[i];
        bone["parent"] = rig.bones[i].parent;
        bone["x"] = Number(rig.bones[i].x);
        bone["y"] = Number(rig.bones[i].y);
        bone["angle"] = Number(rig.bones[i].angle);
        text += (i == 0 ? "\n  " : ",\n  ") + bone.dump();
    }
    text += "\n ],\n \"vertices\": [";
    for (std::size_t i = 0; i < rig.vertices.size(); ++i) {
        const MeshVertex& v = rig.vertices[i];
        nlohmann::ordered_json vertex;
        vertex["x"] = Number(v.x);
        vertex["y"] = Number(v.y);
        auto& influences = vertex["influences"] = nlohmann::ordered_json::array();
        // The second bound keeps a rig built in memory with too large a count from reading past
        // the end of the arrays.
        for (std::int32_t k = 0; k < v.influenceCount && k < kMaxInfluences; ++k) {
            influences.push_back({{"bone", v.boneIndex[k]}, {"weight", Number(v.weight[k])}});
        }
        text += (i == 0 ? "\n  " : ",\n  ") + vertex.dump();
    }
    text += "\n ]";
    // The comma belongs to this optional part, so without triangles the vertices' closing bracket
    // is not followed by a stray one.
    if (!rig.triangles.empty()) {
        text += ",\n \"triangles\": [";
        for (std::size_t i = 0; i < rig.triangles.size(); ++i) {
            const MeshTriangle& t = rig.triangles[i];
            text += (i == 0 ? "\n  " : ",\n  ") + json{t.v[0], t.v[1], t.v[2]}.dump();
        }
        text += "\n ]";
    }
    return text + "\n}\n";
}

bool WriteRigFile(const Rig& rig, const std::string& path, std::string& error) {
    return WriteRigText(RigToJson(rig), path, error);
}

bool WriteRigText(std::string_view text, const std::string& path, std::string& error) {
    // ReadWhole refuses files above the same limit, so a larger rig would be saved and then not
    // load. Checked before anything is written, so a file already at `path` is left as it was.
    if (text.size() > kMaxRigFileBytes) {
        error = path + ": not written: the rig takes " + std::to_string(text.size()) +
                " bytes as a file, more than the limit of " + std::to_string(kMaxRigFileBytes) +
                " bytes that a rig file is read up to";
        return false;
    }
    std::string reason;
    if (!WriteFileAtomically(path, text, reason)) {
        error = path + ": cannot write it: " + reason;
        return false;
    }
    return true;
}
