/*
 * Turns rig JSON into a Rig and a Rig back into JSON. Loading parses the text, reads the sections
 * in the order they depend on one another, and then, except through ParseRig, poses the rig to see
 * that it stays finite. The readers stop at the first problem by throwing a Fault, which
 * ReadRigDocument and CheckRigPoses turn into the load's error, dropping the rig, warnings and
 * inputs gathered so far. Writing picks the lowest version that holds the rig, and its tests must
 * agree with the version checks made on loading.
 */
#include "skm/rig/RigFile.h"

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

#include "skm/io/AtomicWrite.h"
#include "skm/rig/ClipFields.h"
#include "skm/rig/IkFields.h"
#include "skm/rig/JsonFields.h"
#include "skm/rig/PartFields.h"
#include "skm/rig/RigBounds.h"

namespace skm {

namespace {

using namespace rigjson;

// Written into each file; on loading the key may be missing, but where it is present it must be
// exactly this string.
constexpr const char* kFormat = "skinned-mesh-rig";
// Version 2 added bone scales and clips, version 3 images and parts,
// version 4 vertices bound in their bones' world frames, version 5 hidden
// parts, clips that key parts and clips played a count of times, version 6
// bone skews and inherit modes; a rig is written in the first version that
// holds all it has, so a rig with none of them is written as version 1, as it
// always was.
constexpr int kFirstVersion = 1;
// Both the highest version accepted and the one assumed for a file that names none. The "1 to 6"
// in ReadRig's message and the choice of version in RigToJson are spelled out by hand and have to
// change along with it.
constexpr int kVersion = 6;
// The largest difference from 1 that passes without a warning. Three weights of 0.3333 sum to
// 0.9999 and pass; three of 0.33 sum to 0.99 and are warned of. Neither is rescaled.
constexpr double kWeightSumTolerance = 1e-3;

// A bone's optional length: a float, 0 or more (a negative one is what
// BoneSetup holds for none).
void ReadLength(const json& bone, const Where& here, BoneSetup& setup) {
    // A missing key leaves the BoneSetup's default in place. 0 is a length like any other and
    // stays distinct from having none, which is why RigToJson writes the key for 0 too.
    const auto it = bone.find("length");
    if (it == bone.end()) return;
    setup.length = Float(*it, here.Member("length"));
    if (setup.length < 0.0f) {
        Throw(here.Member("length"), it->dump() + " is negative; a bone's length is 0 or more");
    }
}

// A bone's optional skew and inherit modes, as BoneSetup has them.
void ReadComposition(const json& bone, const Where& here, BoneSetup& setup) {
    if (const auto it = bone.find("skew"); it != bone.end()) {
        // + 0 makes a -0 the 0 that is written as no skew at all.
        setup.skew = Float(*it, here.Member("skew")) + 0.0f;
        // The angle is in radians, and no float is exactly a quarter turn: the nearest one has a
        // cosine of about -4.4e-8. Comparing the raw cosine with 0 would let it through, so the
        // rounded and snapped value is compared.
        if (Matrix2D::RoundAndSnap(std::cos(static_cast<double>(setup.skew))) == 0.0f) {
            Throw(here.Member("skew"),
                  "a quarter turn lays the bone's axes on one line, flattening it beyond undoing");
        }
    }
    // Each key is paired with the field it fills, so one loop serves all four. RigToJson writes a
    // mode only where it is false, so a missing key must go on meaning true, the value BoneSetup
    // has to start with.
    for (const auto& [key, field] : {std::pair{"inheritTranslation", &setup.inheritTranslation},
                                     std::pair{"inheritRotation", &setup.inheritRotation},
                                     std::pair{"inheritScale", &setup.inheritScale},
                                     std::pair{"inheritReflection", &setup.inheritReflection}}) {
        const auto it = bone.find(key);
        if (it == bone.end()) continue;
        if (!it->is_boolean()) Expected(here.Member(key), "true or false", *it);
        *field = it->get<bool>();
    }
}

// Reads the bones in one pass, checking each against those already read. Every turn of the loop
// adds one entry to rig.bones and one to rig.boneNames, so the same index serves both.
void ReadBones(const json& bones, const Where& at, Rig& rig) {
    Array(bones, at);
    if (bones.empty()) Throw(at, "no bones; a rig needs at least its root");
    Limit(bones.size(), kMaxBones, at, "bones");
    rig.bones.reserve(bones.size());
    rig.boneNames.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Where here = at.Element(i);
        const json& bone = Object(bones[i], here);
        OnlyKeys(bone, here,
                 {"name", "parent", "x", "y", "angle", "scaleX", "scaleY", "length", "skew",
                  "inheritTranslation", "inheritRotation", "inheritScale", "inheritReflection"});
        const Where parentAt = here.Member("parent");
        const json& parentValue = Require(bone, here, "parent");
        if (!parentValue.is_number_integer()) Expected(parentAt, "an integer", parentValue);
        // Past the signed range it is no bone at all; read as signed it
        // would wrap round to -1 or below.
        const bool huge = parentValue.is_number_unsigned() &&
                          parentValue.get<std::uint64_t>() >
                              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // As an example, 18446744073709551615 read as signed would be -1 and would pass as the
        // root's parent. The largest signed value put in its place fails the checks below for
        // every bone, and their messages print the number as the file has it.
        const auto parent =
            huge ? std::numeric_limits<std::int64_t>::max() : parentValue.get<std::int64_t>();
        if (i == 0 && parent != -1) {
            Throw(parentAt, parentValue.dump() +
                                " for bones[0]; the first bone is the root, whose parent is -1");
        }
        if (i > 0 && parent == -1) {
            Throw(parentAt, "-1 makes a second root; only bones[0] is the root");
        }
        // Bone 3 may name 0, 1 or 2. Allowing only earlier bones rules out cycles and lets later
        // code work out parents before children in one forward walk.
        if (i > 0 && (parent < 0 || parent >= static_cast<std::int64_t>(i))) {
            Throw(parentAt, parentValue.dump() + " is not an earlier bone");
        }
        BoneSetup setup{};
        // Narrowing loses nothing: by now the parent is -1 or less than i, and i is below
        // kMaxBones.
        setup.parent = static_cast<std::int32_t>(parent);
        setup.x = FloatField(bone, here, "x");
        setup.y = FloatField(bone, here, "y");
        setup.angle = FloatField(bone, here, "angle");
        for (const auto& [key, field] :
             {std::pair{"scaleX", &setup.scaleX}, std::pair{"scaleY", &setup.scaleY}}) {
            const auto it = bone.find(key);
            if (it == bone.end()) continue;
            *field = Float(*it, here.Member(key));
            // A scale of 0 is refused, but a negative one, which mirrors the bone, is let through.
            if (*field == 0.0f) {
                Throw(here.Member(key),
                      "0 would flatten the bone beyond undoing; a rest scale is not 0");
            }
        }
        ReadLength(bone, here, setup);
        ReadComposition(bone, here, setup);
        rig.bones.push_back(setup);

        std::string name;
        if (const auto it = bone.find("name"); it != bone.end()) {
            const Where nameAt = here.Member("name");
            if (!it->is_string()) Expected(nameAt, "a string", *it);
            name = it->get<std::string>();
            if (std::string bad = BadName(name); !bad.empty()) Throw(nameAt, std::move(bad));
            // The bone's own name is added to boneNames only at the end of the turn, so whatever
            // is found here belongs to an earlier bone. Adding the name before this search would
            // make every named bone a duplicate of itself.
            const int earlier = FindBone(rig, name);
            if (earlier >= 0) {
                Throw(nameAt, Found(*it) + " is already the name of bones[" +
                                  std::to_string(earlier) + "]");
            }
        }
        // An unnamed bone adds an empty string, which keeps the two lists in step; FindBone passes
        // over empty names, so several bones may go without one.
        rig.boneNames.push_back(std::move(name));
    }
}

void ReadVertices(const json& vertices, const Where& at, Rig& rig, const std::string& name,
                  std::vector<std::string>& warnings) {
    Array(vertices, at);
    Limit(vertices.size(), kMaxVertices, at, "vertices");
    rig.vertices.reserve(vertices.size());
    // The wording for a bad bone index is the same for the whole list, so it is built once rather
    // than for each vertex.
    const std::string aBone = ABone(rig);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // The -1 and the null pointer mark a vertex of the rig's own: it is not bound whole to one
        // bone, and it takes no texture coordinates.
        rig.vertices.push_back(
            ReadVertex(vertices[i], at.Element(i), rig, aBone, -1, nullptr, name, warnings));
    }
}

void ReadTriangles(const json& triangles, const Where& at, Rig& rig) {
    Array(triangles, at);
    Limit(triangles.size(), kMaxTriangles, at, "triangles");
    // Counted before the parts add their vertices, so the rig's own triangles can name only the
    // rig's own vertices. With 8 vertices the corners run from 0 to 7; with none the upper bound
    // is -1 and no corner can be valid.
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

// Beyond this many units from the origin a float keeps no fraction of a
// unit, and the widest view shows a few million units across: a rig posed
// out there draws as a speck, or nothing.
constexpr double kFarthestSensible = 1e7;

// Where vertex `v` is in the file: one of the rig's own, or a part's.
std::string VertexPath(const Rig& rig, std::size_t v) {
    // Turns an index into the rig's joined vertex list back into a place in the file. With 8
    // vertices of the rig's own and a first part of 4, vertex 10 is element 2 of that part's
    // vertices. The start is compared before it is subtracted, since the unsigned difference would
    // otherwise wrap round.
    for (std::size_t p = 0; p < rig.parts.size(); ++p) {
        const MeshPart& part = rig.parts[p];
        if (v >= part.firstVertex && v - part.firstVertex < part.uv.size()) {
            return kTop.Member("parts")
                .Element(p)
                .Member("vertices")
                .Element(v - part.firstVertex)
                .Path();
        }
    }
    // The rig's own vertices lead the joined list, so their index in the file is the same number.
    return kTop.Member("vertices").Element(v).Path();
}

// The rest pose and the poses the clips are framed at (RigBounds's) must be
// finite: offsets, scales and curves that are each a float can still
// multiply past one, and a pose at an infinity draws nothing and frames
// nothing. One that is finite but far out loads with a warning.
void CheckPoses(const Rig& rig, const std::string& name, PosePaths paths,
                std::vector<std::string>& warnings) {
    // FrameRig does the posing: the rest pose and then the sampled poses of the clips. It notes
    // only the first pose that is not finite, so one load reports one overflow.
    const RigFraming framing = FrameRig(rig);
    if (!framing.finite) {
        // What overflowed, at rest named at its own path, in a clip by name
        // where it has one and by its path otherwise.
        std::string path;
        std::string named;
        // The framing holds either a bone, for a joint or a bone's end, or a vertex, with the
        // other left at -1. Joints are measured before ends and vertices, so the bone named is the
        // one whose own joint overflowed where there is such a joint.
        if (framing.bone >= 0) {
            const auto bone = static_cast<std::size_t>(framing.bone);
            path = kTop.Member("bones").Element(bone).Path();
            if (bone < rig.boneNames.size() && !rig.boneNames[bone].empty()) {
                named = "the bone " + ShownName(rig.boneNames[bone]);
            }
        } else {
            path = VertexPath(rig, static_cast<std::size_t>(std::max(framing.vertex, 0)));
        }
        const char* const kind = framing.bone >= 0 ? "bone" : "vertex";
        // For a converted rig the Fault carries an empty path, which CheckRigPoses leaves out of
        // the message. The bone or clip is then known to the reader by name alone.
        if (paths == PosePaths::Converted) {
            // The rig's paths are not the export's: what overflowed is named.
            const std::string what = named.empty() ? std::string("a ") + kind : named;
            if (framing.clip < 0) {
                throw Fault{"", "the rest pose puts " + what +
                                    " beyond a float's range (about 3.4e38): its offsets and "
                                    "scales, multiplied down from the root, overflow"};
            }
            std::ostringstream at;
            at << framing.time;
            throw Fault{"", "at " + at.str() + " s the animation " +
                                ShownName(rig.clips[static_cast<std::size_t>(framing.clip)].name) +
                                " puts " + what +
                                " beyond a float's range (about 3.4e38): its frames, curves and "
                                "scales overflow"};
        }
        if (framing.clip < 0) {
            throw Fault{path, "the rest pose puts " +
                                  (named.empty() ? std::string("this ") + kind : named) +
                                  " beyond a float's range (about 3.4e38): its offsets and "
                                  "scales, multiplied down from the root, overflow"};
        }
        const auto clip = static_cast<std::size_t>(framing.clip);
        // A stream prints the time without padding, 0.5 as "0.5", where std::to_string would give
        // "0.500000".
        std::ostringstream at;
        at << framing.time;
        // An overflow in a clip is reported at the clip's path, because the rest pose was finite
        // and the clip's keys led to it; the bone or vertex goes into the text instead.
        throw Fault{kTop.Member("animations").Element(clip).Path(),
                    "at " + at.str() + " s the clip puts " +
                        (named.empty() ? path : named + " (" + path + ")") +
                        " beyond a float's range (about 3.4e38): its keys, curves and scales "
                        "overflow"};
    }
    // The reach is the largest single coordinate, not a distance: a vertex at (3e6, -2e7) gives
    // 2e7 and is warned of. From 2^23, or 8388608, upwards a float holds whole numbers only, and
    // the limit lies a little beyond that.
    if (framing.reach > kFarthestSensible) {
        std::ostringstream warning;
        warning << name << ": the rig's poses reach " << framing.reach
                << " units from the origin, past " << kFarthestSensible
                << ", where a float keeps no fraction of a unit; it may be drawn as a speck, or "
                   "not at all";
        warnings.push_back(warning.str());
    }
}

// The order of the calls below matters, not the order of the keys in the file. Bones come first
// because vertices, parts, constraints and clips refer to them; the rig's own vertices and
// triangles come before the parts, which append theirs; images come before the parts that show
// them. Some version checks wait until the end because they look at the values read.
Rig ReadRig(const json& document, const std::string& name, const std::string& folder,
            const RigFileSource& source, const RigLoadOptions& options,
            std::vector<std::string>& warnings, std::vector<InputFile>& inputs) {
    if (!document.is_object()) Expected(kTop, "an object", document);
    OnlyKeys(document, kTop,
             {"format", "version", "bones", "vertices", "triangles", "animations", "skinning", "ik",
              "images", "parts", "bind"});
    if (const auto it = document.find("format"); it != document.end()) {
        if (!it->is_string() || *it != kFormat) {
            Expected(kTop.Member("format"), "\"skinned-mesh-rig\"", *it);
        }
    }
    // A file that gives no version counts as the newest, so none of the version checks below can
    // refuse it.
    std::int64_t version = kVersion;
    if (const auto it = document.find("version"); it != document.end()) {
        version = Integer(*it, kTop.Member("version"), kFirstVersion, kVersion,
                          "a version this program reads (1 to 6)");
    }
    Rig rig;
    ReadBones(Require(document, kTop, "bones"), kTop.Member("bones"), rig);
    // A rig of parts alone may leave out vertices of its own.
    const auto own = document.find("vertices");
    // Require reports the missing key when there are neither vertices nor parts. The presence of
    // the "parts" key is enough to make "vertices" optional, even if its array is empty.
    if (own != document.end() || document.find("parts") == document.end()) {
        ReadVertices(Require(document, kTop, "vertices"), kTop.Member("vertices"), rig, name,
                     warnings);
    }
    if (const auto it = document.find("triangles"); it != document.end()) {
        ReadTriangles(*it, kTop.Member("triangles"), rig);
    }
    // Checked before ReadImages runs, so a file whose version rules out images fails without a
    // single picture being asked of the source.
    for (const char* key : {"images", "parts"}) {
        if (version < 3 && document.contains(key))
            Throw(kTop.Member(key), std::string(key) + " need version 3, and the file says " +
                                        std::to_string(version));
    }
    if (const auto it = document.find("images"); it != document.end()) {
        ReadImages(*it, kTop.Member("images"), rig, folder, source, options, inputs);
    }
    if (const auto it = document.find("parts"); it != document.end()) {
        ReadParts(*it, kTop.Member("parts"), rig, name, warnings);
    }
    if (const auto it = document.find("ik"); it != document.end()) {
        if (version < 2)
            Throw(kTop.Member("ik"), "constraints need version 2, and the file says 1");
        ReadConstraints(*it, kTop.Member("ik"), rig);
    }
    if (const auto it = document.find("animations"); it != document.end()) {
        if (version < 2)
            Throw(kTop.Member("animations"), "clips need version 2, and the file says 1");
        ReadClips(*it, kTop.Member("animations"), rig);
    }
    if (const auto it = document.find("skinning"); it != document.end()) {
        // Comparing a JSON value with a string is false for any other type, so a number or null
        // ends in the last branch and gets the same message as an unknown word.
        if (*it == "linear") {
            rig.skinning = SkinningMethod::Linear;
        } else if (*it == "dual-complex") {
            rig.skinning = SkinningMethod::DualComplex;
        } else {
            Expected(kTop.Member("skinning"), "\"linear\" or \"dual-complex\"", *it);
        }
        // The key itself is what needs version 2: a version 1 file may not say "linear" either,
        // although that is the default. RigToJson keeps to this by writing the key only for
        // dual-complex.
        if (version < 2)
            Throw(kTop.Member("skinning"),
                  "a skinning method needs version 2, and the file says 1");
    }
    if (const auto it = document.find("bind"); it != document.end()) {
        if (*it == "joint") {
            rig.bind = BindFrame::Joint;
        } else if (*it == "world") {
            rig.bind = BindFrame::World;
        } else {
            Expected(kTop.Member("bind"), "\"joint\" or \"world\"", *it);
        }
        // As with skinning, writing out the default "joint" in an older file is refused too.
        if (version < 4) {
            Throw(kTop.Member("bind"),
                  "a bind frame needs version 4, and the file says " + std::to_string(version));
        }
    }
    // From here on the checks go by values, not by keys. ComposedApart and KeysSkew are the same
    // tests RigToJson uses to choose version 6, so a rig it writes passes them when read back.
    if (version < 6) {
        for (std::size_t i = 0; i < rig.bones.size(); ++i) {
            if (ComposedApart(rig.bones[i])) {
                Throw(kTop.Member("bones").Element(i),
                      "a skew or an inherit mode needs version 6, and the file says " +
                          std::to_string(version));
            }
        }
        for (std::size_t i = 0; i < rig.clips.size(); ++i) {
            if (KeysSkew(rig.clips[i])) {
                Throw(kTop.Member("animations").Element(i).Member("bones"),
                      "a clip that keys a skew needs version 6, and the file says " +
                          std::to_string(version));
            }
        }
    }
    if (version < 5) {
        for (std::size_t i = 0; i < rig.parts.size(); ++i) {
            if (rig.parts[i].hidden) {
                Throw(
                    kTop.Member("parts").Element(i).Member("hidden"),
                    "a hidden part needs version 5, and the file says " + std::to_string(version));
            }
        }
        for (std::size_t i = 0; i < rig.clips.size(); ++i) {
            // A count of 2 needs version 5; a count of 1 loads in any version that has clips.
            if (rig.clips[i].plays > 1) {
                Throw(kTop.Member("animations").Element(i).Member("plays"),
                      "a count of plays needs version 5, and the file says " +
                          std::to_string(version));
            }
            // Either list alone is enough. The path names "parts" when the clip keys any, and
            // "drawOrder" only when that is all it keys.
            if (!rig.clips[i].parts.empty() || !rig.clips[i].drawOrder.empty()) {
                Throw(kTop.Member("animations")
                          .Element(i)
                          .Member(rig.clips[i].parts.empty() ? "drawOrder" : "parts"),
                      "a clip that keys parts needs version 5, and the file says " +
                          std::to_string(version));
            }
        }
    }
    // A version 1 file may spell out a scale of 1, since that changes nothing; only another value
    // is refused.
    if (version < 2) {
        for (std::size_t i = 0; i < rig.bones.size(); ++i) {
            if (rig.bones[i].scaleX != 1.0f || rig.bones[i].scaleY != 1.0f) {
                Throw(kTop.Member("bones").Element(i),
                      "a scale needs version 2, and the file says 1");
            }
        }
    }
    return rig;
}

// The line and column, from 1, of the byte at `offset`.
std::string Position(std::string_view text, std::size_t offset) {
    // Columns count bytes, so a character of several bytes in UTF-8 moves the column by more than
    // one. In the text "a", a newline, "bc", offset 3 is the "c", given as 2:2. An offset past the
    // end gives the position just after the last byte.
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
    // The first ": " in such a message is the one after the column number, so cutting there drops
    // the exception's id and nlohmann's own position together. A message without one is kept
    // whole.
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    // The parser counts bytes from 1 and Position from 0, hence the subtraction; a byte of 0 is
    // kept as it is, because taking 1 from it would wrap to the largest offset.
    return name + ":" + Position(text, error.byte == 0 ? 0 : error.byte - 1) + ": " + what;
}

// The whole of an open file, up to the size limit; `reason` says why not.
// A regular file is read into a buffer of its own size; anything else (a
// pipe) in growing pieces, never past one byte more than the limit.
void ReadWhole(int fd, std::string& text, std::string& reason) {
    // Asked of the open descriptor rather than the path, so the type and size belong to the very
    // file that is read, even if the path comes to name another.
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = std::string("cannot read it: ") + std::strerror(errno);
        return;
    }
    // Opening a directory for reading succeeds on Linux and only the read fails, so it is caught
    // here, where the message can be plain.
    if (S_ISDIR(info.st_mode)) {
        reason = "is a directory, not a rig file";
        return;
    }
    const bool regular = S_ISREG(info.st_mode);
    // A regular file that is too large is refused by its size, before any memory is set aside for
    // it.
    if (regular && static_cast<std::uintmax_t>(info.st_size) > kMaxRigFileBytes) {
        reason = std::to_string(info.st_size) + " bytes, more than the limit of " +
                 std::to_string(kMaxRigFileBytes) + " bytes";
        return;
    }
    constexpr std::size_t kPiece = 64 << 10;
    // One byte past the size, to see the end (or a file that grew).
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 1 : kPiece;
    std::size_t filled = 0;
    // The buffer always has room for at least one more byte when read is called; asked for none,
    // read would return 0 and look like the end. For a 10-byte file the capacity is 11: the first
    // read can fill 10, the next returns 0 and the loop ends.
    for (;;) {
        text.resize(capacity);
        const ssize_t n = read(fd, text.data() + filled, capacity - filled);
        if (n < 0) {
            // A signal arrived before any byte was read; filled has not moved, so the same read is
            // tried again.
            if (errno == EINTR) continue;
            reason = std::string("cannot read it: ") + std::strerror(errno);
            return;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        // Must come before the buffer grows: past this test filled is at most the limit, so the
        // new capacity, held to one byte more than the limit, is still larger than filled.
        if (filled > kMaxRigFileBytes) {
            reason = "more than the limit of " + std::to_string(kMaxRigFileBytes) + " bytes";
            return;
        }
        if (filled == capacity) capacity = std::min(capacity * 2, kMaxRigFileBytes + 1);
    }
    // Cuts off the unused tail, whose zero bytes ParseJson would otherwise find after the value
    // and refuse.
    text.resize(filled);
}

}  // namespace

namespace rigjson {

// Serves the rig's own vertices and the parts' alike. A null `uv` means no texture coordinates are
// expected, and a `wholeBone` of 0 or more binds the vertex to that bone alone. That index is not
// checked here, so the caller must pass one that exists.
MeshVertex ReadVertex(const json& value, const Where& here, const Rig& rig,
                      const std::string& aBone, std::int32_t wholeBone, TexCoord* uv,
                      const std::string& name, std::vector<std::string>& warnings) {
    const json& vertex = Object(value, here);
    if (uv == nullptr) {
        OnlyKeys(vertex, here, {"x", "y", "influences"});
    } else if (wholeBone < 0) {
        OnlyKeys(vertex, here, {"x", "y", "u", "v", "influences"});
    } else {
        // Bound whole to the part's bone, which says all the influences would.
        OnlyKeys(vertex, here, {"x", "y", "u", "v"});
    }
    // Starts all zero, so the skinned positions and the influence slots that go unused are 0.
    MeshVertex v{};
    v.x = FloatField(vertex, here, "x");
    v.y = FloatField(vertex, here, "y");
    if (uv != nullptr) {
        for (const auto& [key, field] : {std::pair{"u", &uv->u}, std::pair{"v", &uv->v}}) {
            *field = FloatField(vertex, here, key);
            // Written as a negation so that a NaN, for which both comparisons are false, would be
            // refused as well.
            if (!(*field >= 0.0f && *field <= 1.0f)) {
                Throw(here.Member(key), Found(vertex[key]) +
                                            " is outside 0 to 1; a texture coordinate stays "
                                            "inside its picture");
            }
        }
    }
    if (wholeBone >= 0) {
        v.boneIndex[0] = wholeBone;
        v.weight[0] = 1.0f;
        v.influenceCount = 1;
        return v;
    }
    const auto bones = static_cast<std::int64_t>(rig.bones.size());
    const Where influencesAt = here.Member("influences");
    const json& influences = Array(Require(vertex, here, "influences"), influencesAt);
    // Checked before the loop, because k indexes the vertex's fixed number of influence slots.
    if (influences.size() > static_cast<std::size_t>(kMaxInfluences)) {
        Throw(influencesAt, std::to_string(influences.size()) +
                                " influences, more than the limit of " +
                                std::to_string(kMaxInfluences));
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < influences.size(); ++k) {
        const Where influenceAt = influencesAt.Element(k);
        const json& influence = Object(influences[k], influenceAt);
        OnlyKeys(influence, influenceAt, {"bone", "weight"});
        v.boneIndex[k] = static_cast<std::int32_t>(Integer(Require(influence, influenceAt, "bone"),
                                                           influenceAt.Member("bone"), 0, bones - 1,
                                                           aBone.c_str()));
        const json& weight = Require(influence, influenceAt, "weight");
        v.weight[k] = Float(weight, influenceAt.Member("weight"));
        if (v.weight[k] < 0.0f) {
            Throw(influenceAt.Member("weight"),
                  Found(weight) + " is negative; weights are 0 or more");
        }
        sum += v.weight[k];
    }
    v.influenceCount = static_cast<std::int32_t>(influences.size());
    // An empty list of influences is accepted and draws no warning, though its sum is 0.
    if (!influences.empty() && std::fabs(sum - 1.0) > kWeightSumTolerance) {
        std::ostringstream warning;
        warning << name << ": " << here.Path() << ": the weights sum to " << sum
                << ", not 1; they are used as they are";
        warnings.push_back(warning.str());
    }
    return v;
}

std::string ABone(const Rig& rig) {
    return "a bone (there are " + std::to_string(rig.bones.size()) + ")";
}

// The counterpart of ReadVertex: the ordered JSON type keeps the keys in the order they are added
// here. `influences` must be false for a vertex bound whole to its part's bone, since ReadVertex
// refuses that key there.
std::string VertexText(const MeshVertex& v, const TexCoord* uv, bool influences) {
    nlohmann::ordered_json vertex;
    vertex["x"] = Number(v.x);
    vertex["y"] = Number(v.y);
    if (uv != nullptr) {
        vertex["u"] = Number(uv->u);
        vertex["v"] = Number(uv->v);
    }
    if (influences) {
        auto& list = vertex["influences"] = nlohmann::ordered_json::array();
        for (std::int32_t k = 0; k < v.influenceCount && k < kMaxInfluences; ++k) {
            // Both inner braces begin with a string, so nlohmann makes them one object with two
            // members and not an array of two arrays.
            list.push_back({{"bone", v.boneIndex[k]}, {"weight", Number(v.weight[k])}});
        }
    }
    return vertex.dump();
}

}  // namespace rigjson

std::string BadName(const std::string& name) {
    // The limit is in characters, not bytes, so an accented letter of two bytes in UTF-8 counts
    // once. An empty result means the name is good; callers test for that.
    const std::size_t characters = CodePoints(name);
    if (characters != 0 && characters <= kMaxBoneNameLength) return {};
    std::string bad = "a name is 1 to " + std::to_string(kMaxBoneNameLength);
    bad += " characters, found " + std::to_string(characters);
    return bad;
}

std::string ShownName(const std::string& text) {
    // Dumping as JSON escapes quotes and control characters, so a name holding a newline stays on
    // one line of a message. With the replace handler, bytes that are not valid UTF-8 come out as
    // the replacement character; the default handler would throw.
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    // A dumped string always starts and ends with a quote, so there are at least two characters to
    // take off, even for an empty name.
    return quoted.substr(1, quoted.size() - 2);
}

namespace rigjson {

bool ParseJson(std::string_view text, const std::string& name, json& document, std::string& error) {
    if (text.empty()) {
        error = name + ": the file is empty; a rig file holds one JSON object";
        return false;
    }
    try {
        // parse_error derives from json::exception, so its handler has to stand first; it alone
        // carries the byte offset that ParseErrorLine needs.
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        error = ParseErrorLine(name, text, e);
        return false;
    } catch (const json::exception& e) {
        // A number too large for a double: "[json.exception.out_of_range.406]
        // number overflow parsing '1e999'".
        std::string what = e.what();
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        error = name + ": " + what + "; numbers must fit a single-precision float";
        return false;
    }
    // The parser takes a NUL byte for the end of its input, so a value
    // followed by one and anything at all would otherwise load. Inside the
    // value a NUL is already a parse error, so one found here follows it.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        error = name + ":" + Position(text, nul) +
                ": a NUL byte after the JSON value; only whitespace may follow it";
        return false;
    }
    return true;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error, FileId* id) {
    if (!ReadText(path, text, error, id)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Success is judged by whether `reason` is still empty at the end, so it must be empty when passed
// in: a message left from an earlier call would make a good read count as failed.
bool ReadText(const std::string& path, std::string& text, std::string& reason, FileId* id) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Taken from the open descriptor, so the id is that of the file whose text is returned. If
    // fstat fails the id is left as the caller had it.
    if (id != nullptr && fstat(fd, &info) == 0) *id = {info.st_dev, info.st_ino};
    ReadWhole(fd, text, reason);
    close(fd);
    return reason.empty();
}

// "rigs/a.json" gives "rigs", "a.json" gives "." and "/a.json" gives "/", which an ordinary cut at
// the slash would turn into an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

RigLoad ReadRigDocument(const json& document, const std::string& name, const std::string& folder,
                        const RigFileSource& source, const RigLoadOptions& options) {
    RigLoad result;
    try {
        result.rig =
            ReadRig(document, name, folder, source, options, result.warnings, result.inputs);
    } catch (const Fault& fault) {
        // Warnings and inputs were filled by reference while reading, so they may hold entries
        // from before the fault. They are cleared so that a failed load carries its error and
        // nothing else.
        result.rig.reset();
        result.warnings.clear();
        result.inputs.clear();
        result.error = name + ": " + fault.path + ": " + fault.what;
    }
    return result;
}

}  // namespace rigjson

// Stops once the document is read: the poses are not checked, so a caller that needs them finite
// calls CheckRigPoses on the result.
RigLoad ParseRig(std::string_view text, const std::string& name, const std::string& folder) {
    json document;
    RigLoad result;
    if (!ParseJson(text, name, document, result.error)) return result;
    return ReadRigDocument(document, name, folder, FileSource(), {});
}

RigLoad LoadRigText(std::string_view text, const std::string& name, const RigFileSource& source,
                    const RigLoadOptions& options) {
    json document;
    RigLoad result;
    if (!ParseJson(text, name, document, result.error)) return result;
    // `name` is used both in messages and as a path: the folder that image files are relative to
    // is taken from it.
    result = ReadRigDocument(document, name, FolderOf(name), source, options);
    CheckRigPoses(result, name);
    return result;
}

RigLoad LoadRigFile(const std::string& path, const RigLoadOptions& options) {
    RigLoad result;
    std::string text;
    FileId id;
    if (!ReadTextFile(path, text, result.error, &id)) return result;
    result = LoadRigText(text, path, FileSource(), options);
    // Put in after the load, because LoadRigText's result replaces the whole RigLoad. The rig file
    // stands ahead of its images, and a failed load lists no inputs.
    if (result.rig) result.inputs.insert(result.inputs.begin(), {RigInput::RigFile, path, id});
    return result;
}

void CheckRigPoses(RigLoad& load, const std::string& name, PosePaths paths) {
    // A load that has already failed passes through with its error as it was, so callers need not
    // test for a rig first.
    if (!load.rig) return;
    try {
        CheckPoses(*load.rig, name, paths, load.warnings);
    } catch (const Fault& fault) {
        load.rig.reset();
        load.warnings.clear();
        load.inputs.clear();
        load.error = name + ": " + (fault.path.empty() ? "" : fault.path + ": ") + fault.what;
    }
}

std::string RigToJson(const Rig& rig) {
    // One bone, vertex or triangle a line: a file a person can read and diff.
    bool scaled = false;
    for (const BoneSetup& b : rig.bones) scaled = scaled || b.scaleX != 1.0f || b.scaleY != 1.0f;
    const bool dual = rig.skinning == SkinningMethod::DualComplex;
    const bool textured = !rig.images.empty() || !rig.parts.empty();
    const bool world = rig.bind == BindFrame::World;
    bool keysParts = false;
    for (const Clip& clip : rig.clips) {
        keysParts = keysParts || !clip.parts.empty() || !clip.drawOrder.empty() || clip.plays > 1;
    }
    for (const MeshPart& part : rig.parts) keysParts = keysParts || part.hidden;
    bool apart = false;
    for (const BoneSetup& b : rig.bones) apart = apart || ComposedApart(b);
    for (const Clip& clip : rig.clips) apart = apart || KeysSkew(clip);
    // The newest need is tested first and decides: a rig with a clip, which asks for 2, and a
    // hidden part, which asks for 5, is written as 5. Each condition has to cover what ReadRig
    // refuses in older versions, or a written file would not load again.
    const int version = apart                                                     ? 6
                        : keysParts                                               ? 5
                        : world                                                   ? 4
                        : textured                                                ? 3
                        : scaled || dual || !rig.clips.empty() || !rig.ik.empty() ? 2
                                                                                  : kFirstVersion;
    std::string text = "{\n \"format\": \"" + std::string(kFormat) +
                       "\",\n \"version\": " + std::to_string(version) + ",\n" +
                       (dual ? " \"skinning\": \"dual-complex\",\n" : "") +
                       (world ? " \"bind\": \"world\",\n" : "") + " \"bones\": [";
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        nlohmann::ordered_json bone;
        // Rigs built in code may have fewer names than bones, so the index is checked before the
        // name is looked at.
        if (i < rig.boneNames.size() && !rig.boneNames[i].empty()) bone["name"] = rig.boneNames[i];
        bone["parent"] = rig.bones[i].parent;
        bone["x"] = Number(rig.bones[i].x);
        bone["y"] = Number(rig.bones[i].y);
        bone["angle"] = Number(rig.bones[i].angle);
        // From here on a value is written only where it differs from what ReadBones assumes for a
        // missing key, which keeps plain bones short and free of keys that version 1 does not
        // have.
        if (rig.bones[i].scaleX != 1.0f) bone["scaleX"] = Number(rig.bones[i].scaleX);
        if (rig.bones[i].scaleY != 1.0f) bone["scaleY"] = Number(rig.bones[i].scaleY);
        if (rig.bones[i].length >= 0.0f) bone["length"] = Number(rig.bones[i].length);
        if (rig.bones[i].skew != 0.0f) bone["skew"] = Number(rig.bones[i].skew);
        if (!rig.bones[i].inheritTranslation) bone["inheritTranslation"] = false;
        if (!rig.bones[i].inheritRotation) bone["inheritRotation"] = false;
        if (!rig.bones[i].inheritScale) bone["inheritScale"] = false;
        if (!rig.bones[i].inheritReflection) bone["inheritReflection"] = false;
        text += (i == 0 ? "\n  " : ",\n  ") + bone.dump();
    }
    text += "\n ],\n \"vertices\": [";
    // The parts' vertices and triangles follow the rig's own in the same lists and are left to the
    // parts' section. The minimum keeps the loops inside the lists if a part's start lies past
    // their end.
    const std::size_t ownVertices = std::min(OwnVertices(rig), rig.vertices.size());
    const std::size_t ownTriangles = std::min(OwnTriangles(rig), rig.triangles.size());
    for (std::size_t i = 0; i < ownVertices; ++i) {
        text += (i == 0 ? "\n  " : ",\n  ") + VertexText(rig.vertices[i], nullptr, true);
    }
    // "vertices" is written even when it is empty, because ReadRig demands it of a rig without
    // parts. It also means that each section below can begin with a comma.
    text += "\n ]";
    if (ownTriangles > 0) {
        text += ",\n \"triangles\": [";
        for (std::size_t i = 0; i < ownTriangles; ++i) {
            const MeshTriangle& t = rig.triangles[i];
            text += (i == 0 ? "\n  " : ",\n  ") + json{t.v[0], t.v[1], t.v[2]}.dump();
        }
        text += "\n ]";
    }
    if (!rig.clips.empty()) text += ",\n \"animations\": " + ClipsToJson(rig);
    if (!rig.ik.empty()) text += ",\n \"ik\": " + ConstraintsToJson(rig);
    if (!rig.images.empty()) text += ",\n \"images\": " + ImagesToJson(rig);
    if (!rig.parts.empty()) text += ",\n \"parts\": " + PartsToJson(rig);
    return text + "\n}\n";
}

bool WriteRigFile(const Rig& rig, const std::string& path, std::string& error) {
    return WriteRigText(RigToJson(rig), path, error);
}

bool WriteRigText(std::string_view text, const std::string& path, std::string& error) {
    // The same limit ReadWhole applies, tested before the file is touched, so a rig too large to
    // be read back leaves whatever was at the path as it was.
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

}  // namespace skm
