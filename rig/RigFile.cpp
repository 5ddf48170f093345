#include "rig/RigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

constexpr const char* kFormat = "skinned-mesh-rig";
constexpr int kVersion = 1;
constexpr double kWeightSumTolerance = 1e-3;
constexpr int kMaxDepth = 16;

// A wrong value: where it is, and what is wrong with it. Thrown inside the
// checker only, and turned into the one line of the result.
struct Fault {
    std::string path;
    std::string what;
};

std::string Index(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}
std::string Member(const std::string& path, const char* key) {
    return path.empty() ? key : path + "." + key;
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
            std::string text = value.dump();
            if (text.size() > 40) text = text.substr(0, 36) + "...\"";
            return "the string " + text;
        }
        default:
            return value.dump();
    }
}

[[noreturn]] void Expected(const std::string& path, const std::string& what, const json& found) {
    throw Fault{path, "expected " + what + ", found " + Found(found)};
}

const json& Require(const json& object, const std::string& path, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw Fault{Member(path, key), "missing"};
    return *it;
}

void OnlyKeys(const json& object, const std::string& path,
              std::initializer_list<const char*> known) {
    for (const auto& [key, value] : object.items()) {
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (ok) continue;
        std::string list;
        for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
        throw Fault{Member(path, key.c_str()), "unknown key (known here: " + list + ")"};
    }
}

const json& Object(const json& value, const std::string& path) {
    if (!value.is_object()) Expected(path, "an object", value);
    return value;
}

const json& Array(const json& value, const std::string& path) {
    if (!value.is_array()) Expected(path, "an array", value);
    return value;
}

std::int64_t Integer(const json& value, const std::string& path, std::int64_t low,
                     std::int64_t high, const char* what) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) {
            throw Fault{path, value.dump() + " is not " + what};
        }
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_number_integer()) Expected(path, std::string("an integer, ") + what, value);
    const auto i = value.get<std::int64_t>();
    if (i < low || i > high) throw Fault{path, value.dump() + " is not " + what};
    return i;
}

float Float(const json& value, const std::string& path) {
    if (!value.is_number()) Expected(path, "a number", value);
    const double d = value.get<double>();
    const auto f = static_cast<float>(d);
    if (!std::isfinite(d) || !std::isfinite(f)) {
        throw Fault{path, value.dump() + " is not a finite single-precision number"};
    }
    return f;
}

void Limit(std::size_t count, std::size_t limit, const std::string& path, const char* things) {
    if (count > limit) {
        throw Fault{path, std::to_string(count) + " " + things + ", more than the limit of " +
                              std::to_string(limit)};
    }
}

void ReadBones(const json& bones, Rig& rig) {
    Array(bones, "bones");
    if (bones.empty()) throw Fault{"bones", "no bones; a rig needs at least its root"};
    Limit(bones.size(), kMaxBones, "bones", "bones");
    rig.bones.reserve(bones.size());
    rig.boneNames.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const std::string path = Index("bones", i);
        const json& bone = Object(bones[i], path);
        OnlyKeys(bone, path, {"name", "parent", "x", "y", "angle"});
        const std::string parentPath = Member(path, "parent");
        const json& parentValue = Require(bone, path, "parent");
        if (!parentValue.is_number_integer()) Expected(parentPath, "an integer", parentValue);
        const auto parent = parentValue.get<std::int64_t>();
        if (i == 0 && parent != -1) {
            throw Fault{parentPath, parentValue.dump() +
                                        " for bones[0]; the first bone is the "
                                        "root, whose parent is -1"};
        }
        if (i > 0 && parent == -1) {
            throw Fault{parentPath, "-1 makes a second root; only bones[0] is the root"};
        }
        if (i > 0 && (parent < 0 || parent >= static_cast<std::int64_t>(i))) {
            throw Fault{parentPath, parentValue.dump() + " is not an earlier bone"};
        }
        BoneSetup setup{};
        setup.parent = static_cast<std::int32_t>(parent);
        setup.x = Float(Require(bone, path, "x"), Member(path, "x"));
        setup.y = Float(Require(bone, path, "y"), Member(path, "y"));
        setup.angle = Float(Require(bone, path, "angle"), Member(path, "angle"));
        rig.bones.push_back(setup);

        std::string name;
        if (const auto it = bone.find("name"); it != bone.end()) {
            const std::string namePath = Member(path, "name");
            if (!it->is_string()) Expected(namePath, "a string", *it);
            name = it->get<std::string>();
            if (name.empty() || name.size() > kMaxBoneNameLength) {
                throw Fault{namePath, "a name is 1 to " + std::to_string(kMaxBoneNameLength) +
                                          " characters, found " + std::to_string(name.size())};
            }
            const int earlier = FindBone(rig, name);
            if (earlier >= 0) {
                throw Fault{namePath, Found(*it) + " is already the name of bones[" +
                                          std::to_string(earlier) + "]"};
            }
        }
        rig.boneNames.push_back(std::move(name));
    }
}

void ReadVertices(const json& vertices, Rig& rig, const std::string& name,
                  std::vector<std::string>& warnings) {
    Array(vertices, "vertices");
    Limit(vertices.size(), kMaxVertices, "vertices", "vertices");
    const auto bones = static_cast<std::int64_t>(rig.bones.size());
    const std::string aBone = "a bone (there are " + std::to_string(bones) + ")";
    rig.vertices.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const std::string path = Index("vertices", i);
        const json& vertex = Object(vertices[i], path);
        OnlyKeys(vertex, path, {"x", "y", "influences"});
        MeshVertex v{};
        v.x = Float(Require(vertex, path, "x"), Member(path, "x"));
        v.y = Float(Require(vertex, path, "y"), Member(path, "y"));
        const std::string influencesPath = Member(path, "influences");
        const json& influences = Array(Require(vertex, path, "influences"), influencesPath);
        if (influences.size() > static_cast<std::size_t>(kMaxInfluences)) {
            throw Fault{influencesPath, std::to_string(influences.size()) +
                                            " influences, more than the limit of " +
                                            std::to_string(kMaxInfluences)};
        }
        double sum = 0.0;
        for (std::size_t k = 0; k < influences.size(); ++k) {
            const std::string influencePath = Index(influencesPath, k);
            const json& influence = Object(influences[k], influencePath);
            OnlyKeys(influence, influencePath, {"bone", "weight"});
            const std::string bonePath = Member(influencePath, "bone");
            v.boneIndex[k] = static_cast<std::int32_t>(Integer(
                Require(influence, influencePath, "bone"), bonePath, 0, bones - 1, aBone.c_str()));
            const std::string weightPath = Member(influencePath, "weight");
            const json& weight = Require(influence, influencePath, "weight");
            v.weight[k] = Float(weight, weightPath);
            if (v.weight[k] < 0.0f) {
                throw Fault{weightPath, Found(weight) + " is negative; weights are 0 or more"};
            }
            sum += v.weight[k];
        }
        v.influenceCount = static_cast<std::int32_t>(influences.size());
        if (!influences.empty() && std::fabs(sum - 1.0) > kWeightSumTolerance) {
            std::ostringstream warning;
            warning << name << ": " << path << ": the weights sum to " << sum
                    << ", not 1; they are used as they are";
            warnings.push_back(warning.str());
        }
        rig.vertices.push_back(v);
    }
}

void ReadTriangles(const json& triangles, Rig& rig) {
    Array(triangles, "triangles");
    Limit(triangles.size(), kMaxTriangles, "triangles", "triangles");
    const auto count = static_cast<std::int64_t>(rig.vertices.size());
    const std::string aVertex = "a vertex (there are " + std::to_string(count) + ")";
    rig.triangles.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const std::string path = Index("triangles", i);
        const json& corners = Array(triangles[i], path);
        if (corners.size() != 3) {
            throw Fault{path, "expected 3 vertex indices, found " + std::to_string(corners.size())};
        }
        MeshTriangle t{};
        for (std::size_t k = 0; k < 3; ++k) {
            t.v[k] = static_cast<std::int32_t>(
                Integer(corners[k], Index(path, k), 0, count - 1, aVertex.c_str()));
        }
        rig.triangles.push_back(t);
    }
}

Rig ReadRig(const json& document, const std::string& name, std::vector<std::string>& warnings) {
    if (!document.is_object()) Expected("the top level", "an object", document);
    OnlyKeys(document, "", {"format", "version", "bones", "vertices", "triangles"});
    if (const auto it = document.find("format"); it != document.end()) {
        if (!it->is_string() || *it != kFormat) Expected("format", "\"skinned-mesh-rig\"", *it);
    }
    if (const auto it = document.find("version"); it != document.end()) {
        Integer(*it, "version", kVersion, kVersion, "a version this program reads (1)");
    }
    Rig rig;
    ReadBones(Require(document, "", "bones"), rig);
    ReadVertices(Require(document, "", "vertices"), rig, name, warnings);
    if (const auto it = document.find("triangles"); it != document.end()) {
        ReadTriangles(*it, rig);
    }
    return rig;
}

// nlohmann's parse errors read "[json.exception.parse_error.101] parse error
// at line 3, column 7: syntax error while ...": keep the part after the
// position, and give the position as FILE:LINE:COLUMN.
std::string ParseErrorLine(const std::string& name, std::string_view text,
                           const json::parse_error& error) {
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end =
        std::min<std::size_t>(error.byte == 0 ? 0 : error.byte - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string what = error.what();
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// The shortest decimal that reads back as the same float; JSON numbers are
// read as doubles and then rounded to float, so that is checked too.
json Number(float f) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, f);
    if (ec == std::errc{}) {
        *end = '\0';
        const double d = std::strtod(text, nullptr);
        if (static_cast<float>(d) == f && std::signbit(d) == std::signbit(f)) return d;
    }
    return static_cast<double>(f);
}

}  // namespace

RigLoad ParseRig(std::string_view text, const std::string& name) {
    RigLoad result;
    if (text.empty()) {
        result.error = name + ": the file is empty; a rig file holds one JSON object";
        return result;
    }
    json document;
    // A rig nests four deep; a file nested far deeper is not a rig, and
    // would only cost memory.
    const json::parser_callback_t depthLimit = [](int depth, json::parse_event_t, json&) {
        if (depth > kMaxDepth) throw Fault{"", ""};
        return true;
    };
    try {
        document = json::parse(text.begin(), text.end(), depthLimit);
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
    } catch (const Fault&) {
        result.error = name + ": nested more than " + std::to_string(kMaxDepth) +
                       " deep; a rig file is nested 4 deep";
        return result;
    }
    try {
        result.rig = ReadRig(document, name, result.warnings);
    } catch (const Fault& fault) {
        result.rig.reset();
        result.warnings.clear();
        result.error = name + ": " + fault.path + ": " + fault.what;
    }
    return result;
}

RigLoad LoadRigFile(const std::string& path) {
    RigLoad result;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        result.error = path + ": cannot open it: " + std::strerror(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = path + ": is a directory, not a rig file";
        return result;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxRigFileBytes) {
        result.error = path + ": " + std::to_string(info.st_size) +
                       " bytes, more than the limit of " + std::to_string(kMaxRigFileBytes) +
                       " bytes";
        return result;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        result.error = path + ": cannot open it: " + std::strerror(errno);
        return result;
    }
    // Read at most one byte past the limit: a file may grow, or be a pipe.
    std::string text(kMaxRigFileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        result.error = path + ": cannot read it: " + std::strerror(errno);
        return result;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxRigFileBytes) {
        result.error =
            path + ": more than the limit of " + std::to_string(kMaxRigFileBytes) + " bytes";
        return result;
    }
    return ParseRig(text, path);
}

std::string RigToJson(const Rig& rig) {
    // One bone, vertex or triangle a line: a file a person can read and diff.
    std::string text = "{\n \"format\": \"" + std::string(kFormat) +
                       "\",\n \"version\": " + std::to_string(kVersion) + ",\n \"bones\": [";
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        nlohmann::ordered_json bone;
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
        for (std::int32_t k = 0; k < v.influenceCount && k < kMaxInfluences; ++k) {
            influences.push_back({{"bone", v.boneIndex[k]}, {"weight", Number(v.weight[k])}});
        }
        text += (i == 0 ? "\n  " : ",\n  ") + vertex.dump();
    }
    text += "\n ]";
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
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = path + ": cannot write it: " + std::strerror(errno);
        return false;
    }
    file << RigToJson(rig);
    file.close();
    if (!file) {
        error = path + ": cannot write it: " + std::strerror(errno);
        return false;
    }
    return true;
}
