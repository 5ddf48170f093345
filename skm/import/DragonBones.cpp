#include "skm/import/DragonBones.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "skm/anim/PartPose.h"
#include "skm/image/PngDecode.h"
#include "skm/rig/ClipFields.h"
#include "skm/rig/IkFields.h"
#include "skm/rig/JsonFields.h"
#include "skm/rig/PartFields.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

using namespace rigjson;

namespace {

constexpr double kToRadians = std::numbers::pi / 180.0;

// A fault found outside the skeleton file (in its atlas), already a line.
struct Failure {
    std::string line;
};

// A DragonBones transform: a translation, the directions of the x and y
// axes (skew angles, degrees, y down) and the scales along them.
struct DbTransform {
    double x = 0.0;
    double y = 0.0;
    double skX = 0.0;
    double skY = 0.0;
    double scX = 1.0;
    double scY = 1.0;
};

// A matrix of the y-down DragonBones frame: x' = a x + c y + tx,
// y' = b x + d y + ty.
struct DbTransformMatrix {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;
};

// A point of the y-down DragonBones frame.
struct DbPoint {
    double x;
    double y;
};

// m n: n's map, then m's.
DbTransformMatrix Times(const DbTransformMatrix& m, const DbTransformMatrix& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}

// m's inverse; m's determinant must not be 0.
DbTransformMatrix Inverse(const DbTransformMatrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    const DbTransformMatrix i = {m.d / det, -m.b / det, -m.c / det, m.a / det, 0.0, 0.0};
    return {i.a, i.b, i.c, i.d, -(i.a * m.tx + i.c * m.ty), -(i.b * m.tx + i.d * m.ty)};
}

double OptionalNumber(const json& object, const Where& at, const char* key, double otherwise) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return otherwise;
    return Float(*it, at.Member(key));
}

// The string at `key`, or "" where it is absent or null.
std::string OptionalString(const json& object, const Where& at, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) Expected(at.Member(key), "a string", *it);
    return it->get<std::string>();
}

DbTransform ReadTransform(const json& owner, const Where& at) {
    DbTransform t;
    const auto it = owner.find("transform");
    if (it == owner.end() || it->is_null()) return t;
    const Where here = at.Member("transform");
    const json& object = Object(*it, here);
    t.x = OptionalNumber(object, here, "x", 0.0);
    t.y = OptionalNumber(object, here, "y", 0.0);
    t.skX = OptionalNumber(object, here, "skX", 0.0);
    t.skY = OptionalNumber(object, here, "skY", 0.0);
    t.scX = OptionalNumber(object, here, "scX", 1.0);
    t.scY = OptionalNumber(object, here, "scY", 1.0);
    return t;
}

// The transform applied to a point: the x axis turned by skY and scaled by
// scX, the y axis turned by skX and scaled by scY, then the translation.
DbPoint Apply(const DbTransform& t, DbPoint p) {
    const double a = t.scX * std::cos(t.skY * kToRadians);
    const double b = t.scX * std::sin(t.skY * kToRadians);
    const double c = -t.scY * std::sin(t.skX * kToRadians);
    const double d = t.scY * std::cos(t.skX * kToRadians);
    return {a * p.x + c * p.y + t.x, b * p.x + d * p.y + t.y};
}

// The k of the cubic t + k (3t^2 - 2t^3 - t) nearest the sine ease
// (1 - cos(pi t)) / 2: the largest difference, 0.00287, is the least.
constexpr double kSineCubic = 1.08629;

// How far from the runtime's sine ease a segment may run, of its move: the
// pieces it is split into keep within half of it, leaving the other half
// to the floats the keys hold.
constexpr double kEaseTolerance = 1e-5;

// The runtime's sine ease in and out, t + s ((1 - cos(pi t)) / 2 - t), and
// its slope.
double SineEase(double s, double t) {
    return t + s * ((1.0 - std::cos(std::numbers::pi * t)) / 2.0 - t);
}
double SineSlope(double s, double t) {
    return 1.0 + s * (std::numbers::pi / 2.0 * std::sin(std::numbers::pi * t) - 1.0);
}

// The sine ease over [a, b] of its segment as a Bezier of that piece: its
// time straight (x1 = 1/3, x2 = 2/3 make x(u) = u), its progress the cubic
// with the ease's values and slopes at both ends (Hermite's).
Curve SinePiece(double s, double a, double b) {
    const double rise = SineEase(s, b) - SineEase(s, a);
    const double h = b - a;
    return {CurveKind::Bezier, 1.0f / 3.0f, static_cast<float>(SineSlope(s, a) * h / rise / 3.0),
            2.0f / 3.0f, static_cast<float>(1.0 - SineSlope(s, b) * h / rise / 3.0)};
}

// The largest difference from the sine ease, of the whole move, of
// `pieces` each over an equal share of the segment, each from the float
// progress its key holds to the next's; sampled 64 times a piece.
double SinePiecesError(double s, const std::vector<Curve>& pieces) {
    const auto n = static_cast<double>(pieces.size());
    double most = 0.0;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const double a = static_cast<double>(j) / n;
        const double b = static_cast<double>(j + 1) / n;
        const double from = j == 0 ? 0.0 : static_cast<float>(SineEase(s, a));
        const double to = j + 1 == pieces.size() ? 1.0 : static_cast<float>(SineEase(s, b));
        const double y1 = pieces[j].y1;
        const double y2 = pieces[j].y2;
        for (int i = 1; i < 64; ++i) {
            const double u = i / 64.0;
            const double v = 1.0 - u;
            const double y = 3.0 * v * v * u * y1 + 3.0 * v * u * u * y2 + u * u * u;
            const double t = a + (b - a) * u;
            most = std::max(most, std::fabs(from + (to - from) * y - SineEase(s, t)));
        }
    }
    return most;
}

// The fewest pieces, each over an equal share of the segment, that keep
// within the tolerance of the sine ease of strength `s`: none where the
// one cubic nearest it does (s below about 0.0017), else two or more.
std::vector<Curve> SinePieces(double s, const Curve& nearest) {
    if (SinePiecesError(s, {nearest}) <= kEaseTolerance / 2.0) return {};
    std::vector<Curve> pieces;
    for (std::size_t n = 2;; ++n) {
        pieces.clear();
        for (std::size_t j = 0; j < n; ++j) {
            pieces.push_back(SinePiece(s, static_cast<double>(j) / static_cast<double>(n),
                                       static_cast<double>(j + 1) / static_cast<double>(n)));
        }
        if (n == 64 || SinePiecesError(s, pieces) <= kEaseTolerance / 2.0) return pieces;
    }
}

// A name as the messages quote it. Appended into a string of its own:
// g++ 12 at -O3 takes a prepend to the shown name for an overlapping copy.
std::string Quoted(const std::string& name) {
    const std::string shown = ShownName(name);
    std::string quoted;
    quoted.reserve(shown.size() + 2);
    quoted += '"';
    quoted += shown;
    quoted += '"';
    return quoted;
}

const std::string& NameField(const json& object, const Where& at) {
    const std::string& name = StringField(object, at, "name");
    const std::size_t characters = CodePoints(name);
    if (characters == 0 || characters > kMaxBoneNameLength) {
        Throw(at.Member("name"), "a name is 1 to " + std::to_string(kMaxBoneNameLength) +
                                     " characters, found " + std::to_string(characters));
    }
    return name;
}

// One sub-texture of the atlas: where its pixels are, and how it was
// trimmed and turned to be packed.
struct SubTexture {
    std::string name;
    ImageRegion region;  // the pixels as stored
    bool rotated = false;
    int width = 0;  // upright
    int height = 0;
    bool framed = false;
    double frameX = 0.0;  // the trimmed pixels' place in the untrimmed frame (0 or less)
    double frameY = 0.0;
    double frameWidth = 0.0;
    double frameHeight = 0.0;
};

struct Atlas {
    std::string path;
    std::vector<SubTexture> textures;
};

int IntegerField(const json& object, const Where& at, const char* key, std::int64_t low,
                 std::int64_t high, const char* what) {
    return static_cast<int>(Integer(Require(object, at, key), at.Member(key), low, high, what));
}

// The picture's size as the atlas states it, for a picture left undecoded:
// its "width" and "height", where both are sizes a picture can have; 0 by 0,
// unknown, otherwise.
Image StatedSize(const json& atlas) {
    Image size;
    const auto side = [&](const char* key) -> int {
        const auto it = atlas.find(key);
        if (it == atlas.end() || !it->is_number_integer()) return 0;
        const auto n = it->get<std::int64_t>();
        return n >= 1 && n <= kMaxImageSide ? static_cast<int>(n) : 0;
    };
    if (const int w = side("width"), h = side("height"); w > 0 && h > 0) {
        size.width = w;
        size.height = h;
    }
    return size;
}

// The atlas and its picture, as the rig's one image, asked of `source` and
// both added to `inputs`. Faults name the atlas.
Atlas ReadAtlas(const std::string& path, Rig& rig, std::vector<InputFile>& inputs,
                const RigFileSource& source, const RigLoadOptions& load) {
    Atlas atlas;
    atlas.path = path;
    std::string text;
    json document;
    RigFileData data =
        Ask(source, {RigInput::Atlas, path, FolderOf(path), path.substr(path.rfind('/') + 1)});
    std::string error = data.error;
    if (!error.empty() || !SourcedText(data, text, error)) throw Failure{path + ": " + error};
    if (!ParseJson(text, path, document, error)) throw Failure{error};
    inputs.push_back({RigInput::Atlas, path, data.id});
    try {
        const json& top = Object(document, kTop);
        const std::string& image = StringField(top, kTop, "imagePath", "the picture's file name");
        if (const std::string unsafe = UnsafeImagePath(image); !unsafe.empty()) {
            Throw(kTop.Member("imagePath"), ShownName(image) + ": " + unsafe);
        }
        try {
            ReadImages(json::array({{{"name", "atlas"}, {"file", image}}}), kTop, rig,
                       FolderOf(path), source, load, inputs);
        } catch (const Fault& fault) {
            Throw(kTop.Member("imagePath"), fault.what);
        }
        RigImage& picture = rig.images.back();
        if (!load.decodeImages) picture.image = StatedSize(top);
        const Where texturesAt = kTop.Member("SubTexture");
        const json& textures = Array(Require(top, kTop, "SubTexture"), texturesAt);
        // Undecoded, of no stated size, a sub-texture can only be kept
        // inside the largest picture read.
        const bool known = picture.image.width > 0 && picture.image.height > 0;
        const std::int64_t w = known ? picture.image.width : kMaxImageSide;
        const std::int64_t h = known ? picture.image.height : kMaxImageSide;
        for (std::size_t i = 0; i < textures.size(); ++i) {
            const Where at = texturesAt.Element(i);
            const json& object = Object(textures[i], at);
            SubTexture t;
            t.name = StringField(object, at, "name");
            t.region.x = IntegerField(object, at, "x", 0, w - 1, "a column of the picture");
            t.region.y = IntegerField(object, at, "y", 0, h - 1, "a row of the picture");
            t.region.width = IntegerField(object, at, "width", 1, kMaxImageSide, "1 or more");
            t.region.height = IntegerField(object, at, "height", 1, kMaxImageSide, "1 or more");
            if (t.region.x + t.region.width > w || t.region.y + t.region.height > h) {
                Throw(at,
                      std::to_string(t.region.width) + " x " + std::to_string(t.region.height) +
                          " pixels at " + std::to_string(t.region.x) + ", " +
                          std::to_string(t.region.y) +
                          (known ? " reach outside the picture " + ShownName(image) + " (" +
                                       std::to_string(w) + " x " + std::to_string(h) + " pixels)"
                                 : " reach past " + std::to_string(kMaxImageSide) +
                                       " pixels a side, more than a picture has"));
            }
            if (const auto it = object.find("rotated"); it != object.end()) {
                if (!it->is_boolean()) Expected(at.Member("rotated"), "true or false", *it);
                t.rotated = it->get<bool>();
            }
            // Stored turned a quarter clockwise: upright, its width is the
            // stored height.
            t.width = t.rotated ? t.region.height : t.region.width;
            t.height = t.rotated ? t.region.width : t.region.height;
            t.framed = object.contains("frameWidth") || object.contains("frameHeight") ||
                       object.contains("frameX") || object.contains("frameY");
            t.frameX = OptionalNumber(object, at, "frameX", 0.0);
            t.frameY = OptionalNumber(object, at, "frameY", 0.0);
            t.frameWidth = OptionalNumber(object, at, "frameWidth", t.width);
            t.frameHeight = OptionalNumber(object, at, "frameHeight", t.height);
            if (t.frameX > 0.0 || t.frameY > 0.0 || -t.frameX + t.width > t.frameWidth ||
                -t.frameY + t.height > t.frameHeight) {
                Throw(at, "the trimmed pixels do not lie inside their frame");
            }
            atlas.textures.push_back(std::move(t));
        }
    } catch (const Fault& fault) {
        throw Failure{path + ": " + fault.path + ": " + fault.what};
    }
    return atlas;
}

// The atlas beside a skeleton file: NAME_tex.json for NAME_ske.json.
std::string AtlasBeside(const std::string& skeleton) {
    const std::string suffix = "_ske.json";
    if (skeleton.size() > suffix.size() &&
        skeleton.compare(skeleton.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return skeleton.substr(0, skeleton.size() - suffix.size()) + "_tex.json";
    }
    return {};
}

// The importer's state over one armature.
class Importer {
public:
    Importer(const std::string& path, const DragonBonesOptions& options, RigLoad& result,
             const RigFileSource& source, const RigLoadOptions& load)
        : path_(path),
          options_(options),
          warnings_(result.warnings),
          inputs_(result.inputs),
          source_(source),
          load_(load) {}

    Rig Import(const json& document) {
        const json& top = Object(document, kTop);
        ReadVersion(top);
        const Where armaturesAt = kTop.Member("armature");
        const json& armatures = Array(Require(top, kTop, "armature"), armaturesAt);
        const std::size_t chosen = ChooseArmature(armatures, armaturesAt);
        top_ = &top;
        return ImportArmature(chosen);
    }

private:
    // An importer of an armature that another shows in a slot: the same
    // file, atlas, warnings and inputs, and the armatures it is inside.
    Importer(const Importer& outer, std::size_t)
        : path_(outer.path_),
          options_(outer.options_),
          warnings_(outer.warnings_),
          inputs_(outer.inputs_),
          source_(outer.source_),
          load_(outer.load_),
          atlas_(outer.atlas_),
          top_(outer.top_),
          chain_(outer.chain_) {}

    Rig ImportArmature(std::size_t chosen) {
        const json& top = *top_;
        const Where at = kArmatures.Element(chosen);
        const json& armature = Object(top["armature"][chosen], at);
        chain_.push_back(chosen);
        armature_ = &armature;
        ReadBones(armature, at);
        ReadSlots(armature, at);
        ReadSkin(armature, at);
        ReadConstraints(armature, at);
        frameRate_ = OptionalNumber(top, kTop, "frameRate", 24.0);
        frameRate_ = OptionalNumber(armature, at, "frameRate", frameRate_);
        if (!(frameRate_ > 0.0)) {
            Throw(
                armature.contains("frameRate") ? at.Member("frameRate") : kTop.Member("frameRate"),
                "a frame rate is more than 0 frames a second");
        }
        ReadAnimations(armature, at);
        WarnUnevenChains(armature, at);
        return std::move(rig_);
    }

    // Whether a bone's frame can be other than turned and evenly scaled: a
    // skew, or scales of two sizes, at rest or keyed by a clip.
    bool Uneven(std::size_t bone) const {
        const BoneSetup& b = rig_.bones[bone];
        if (b.skew != 0.0f || std::fabs(b.scaleX) != std::fabs(b.scaleY)) return true;
        for (const Clip& clip : rig_.clips) {
            for (const Timeline& t : clip.timelines) {
                if (t.bone != static_cast<std::int32_t>(bone)) continue;
                if (t.channel == Channel::Skew) return true;
                if (t.channel != Channel::Scale) continue;
                for (const Key& k : t.keys) {
                    if (std::fabs(k.a * b.scaleX) != std::fabs(k.b * b.scaleY)) return true;
                }
            }
        }
        return false;
    }

    // DragonBones solves a constraint in its bones' world frames: it turns
    // each whole about its joint, keeping the skew and the scales its pose
    // gave it. Here a bone's angle turns inside its parent's frame, which
    // is the same only where that frame is turned and evenly scaled: under
    // a frame skewed or scaled unevenly (the chain's parent's own, for the
    // child, or any above the chain) the bones change shape as they turn
    // and the chain parts from the runtime's. Said once a constraint, with
    // the first such bone.
    void WarnUnevenChains(const json& armature, const Where& at) {
        const auto it = armature.find("ik");
        if (it == armature.end() || !it->is_array()) return;
        for (std::size_t i = 0; i < it->size() && i < rig_.ik.size(); ++i) {
            const IkConstraint& c = rig_.ik[i];
            std::int32_t b =
                c.count == 2 ? c.bones[0] : rig_.bones[static_cast<std::size_t>(c.bones[0])].parent;
            for (; b >= 0; b = rig_.bones[static_cast<std::size_t>(b)].parent) {
                if (!Uneven(static_cast<std::size_t>(b))) continue;
                const std::string& name = rig_.boneNames[static_cast<std::size_t>(b)];
                Warn(at.Member("ik").Element(i),
                     "the bone " + (name.empty() ? std::string("above the roots") : Quoted(name)) +
                         " is skewed or scaled unevenly: DragonBones turns the constraint's "
                         "bones whole, in the world, where here they turn inside that frame "
                         "and change shape, so the chain parts from the runtime's");
                break;
            }
        }
    }

    struct Slot {
        std::string name;
        std::int32_t bone = 0;
        int displayIndex = 0;
        std::uint32_t tint = 0xFFFFFFFFu;
        DrawBlend blend = DrawBlend::Normal;
        // The default skin's displays: each one's name, and the part made of
        // it (-1 where it is not imported).
        std::vector<std::string> displays;
        std::vector<std::int32_t> parts;
        std::vector<std::int32_t> drawn;  // every part of its displays, an armature's all
    };

    // An armature a slot shows (a display of type "armature"): its bones
    // under the slot's bone, below an origin bone that holds the display's
    // transform; its parts at the slot's place; its clips played in the
    // parent's clips, on a clock of its own.
    struct Nested {
        std::size_t slot = 0;
        std::size_t display = 0;
        std::int32_t origin = 0;  // the origin bone; the child's own follow it
        std::int32_t firstPart = 0;
        Matrix2D frame;                    // the origin's rest world frame
        std::vector<MeshPart> ownParts;    // the child's parts as it has them
        std::vector<Clip> clips;           // the child's, its bones and parts its own
        std::ptrdiff_t first = -1;         // what it plays when shown; -1 for nothing
        std::size_t armature = 0;          // its index in the file
        double rate = 24.0;                // its frame rate
        std::vector<std::int64_t> frames;  // each clip's length in its frames
    };

    // How a part's vertices move with a deform: where a mesh's vertex lies
    // in its display's frame, y down, its bind position is an affine map of
    // it, and an offset there moves the bind position by the map's linear
    // part, (m00 x + m01 y, m10 x + m11 y). Images are not deformed.
    struct DeformMap {
        bool mesh = false;
        double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;
        // One map a vertex, m00 m01 m10 m11, where the vertices' maps differ
        // (a weighted mesh bound at poses other than its bones' rest).
        std::vector<std::array<double, 4>> vertexMaps;
    };

    // The file's armatures, whose paths every armature's start from.
    static inline const Where kArmatures = kTop.Member("armature");

    void Warn(const Where& at, const std::string& what) {
        warnings_.push_back(path_ + ": " + at.Path() + ": " + what);
    }

    void ReadVersion(const json& top) {
        const Where at = kTop.Member("version");
        const auto known = [](const std::string& version) {
            return version.size() == 3 && version[0] == '5' && version[1] == '.' &&
                   version[2] >= '0' && version[2] <= '5';
        };
        const std::string& version = StringField(top, kTop, "version");
        // A later editor's export says which version it keeps to, and the
        // runtime opens it by that.
        const std::string compatible = OptionalString(top, kTop, "compatibleVersion");
        if (!known(version) && !known(compatible)) {
            Throw(at, Found(top["version"]) + " is not a version this reads (" +
                          kDragonBonesVersions + ")");
        }
    }

    std::size_t ChooseArmature(const json& armatures, const Where& at) {
        if (armatures.empty()) Throw(at, "no armatures");
        std::string names;
        for (std::size_t i = 0; i < armatures.size(); ++i) {
            const Where here = at.Element(i);
            const std::string& name = StringField(Object(armatures[i], here), here, "name");
            if (options_.armature.empty() || name == options_.armature) return i;
            names += (names.empty() ? "" : ", ") + Quoted(name);
        }
        Throw(at, "no armature " + Quoted(options_.armature) + " (there are " + names + ")");
    }

    int BoneNamed(const std::string& name) const { return FindBone(rig_, name); }

    void ReadBones(const json& armature, const Where& armatureAt) {
        const Where at = armatureAt.Member("bone");
        const json& bones = Array(Require(armature, armatureAt, "bone"), at);
        if (bones.empty()) Throw(at, "no bones");
        std::size_t roots = 0;
        for (const json& bone : bones) roots += bone.is_object() && !bone.contains("parent");
        // A rig has one root: several are given one above them all.
        const bool shared = roots > 1;
        shared_ = shared ? 1 : 0;
        Limit(bones.size() + shared, kMaxBones, at, "bones");
        if (shared) {
            rig_.bones.push_back({-1, 0.0f, 0.0f, 0.0f});
            rig_.boneNames.push_back("");
        }
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const Where here = at.Element(i);
            const json& bone = Object(bones[i], here);
            const std::string& name = NameField(bone, here);
            if (const int earlier = BoneNamed(name); earlier >= 0) {
                Throw(here.Member("name"),
                      Quoted(name) + " is already the name of an earlier bone");
            }
            BoneSetup setup{};
            setup.parent = -1;
            if (const auto it = bone.find("parent"); it != bone.end()) {
                const Where parentAt = here.Member("parent");
                if (!it->is_string()) Expected(parentAt, "the name of an earlier bone", *it);
                setup.parent = BoneNamed(it->get<std::string>());
                if (setup.parent < 0) {
                    Throw(parentAt, Found(*it) + " is not the name of an earlier bone");
                }
            } else if (shared) {
                setup.parent = 0;
            } else if (!rig_.bones.empty()) {
                Throw(here, "a second root; every bone but the first names its parent");
            }
            const DbTransform t = ReadTransform(bone, here);
            if (t.scX == 0.0 || t.scY == 0.0) {
                Throw(here.Member("transform"),
                      "a scale of 0 would flatten the bone beyond undoing");
            }
            ReadComposition(bone, here, t, setup);
            // y down to y up: the y offset and every angle change sign.
            setup.x = static_cast<float>(t.x);
            setup.y = static_cast<float>(-t.y);
            setup.angle = static_cast<float>(-t.skY * kToRadians);
            setup.scaleX = static_cast<float>(t.scX);
            setup.scaleY = static_cast<float>(t.scY);
            // The runtime's two-bone constraint reaches with the child's
            // length (0 where the export gives none), not its children.
            setup.length = static_cast<float>(OptionalNumber(bone, here, "length", 0.0));
            if (setup.length < 0.0f) {
                Throw(here.Member("length"), "a bone's length is 0 or more");
            }
            rig_.bones.push_back(setup);
            rig_.boneNames.push_back(name);
        }
        rig_.bind = BindFrame::World;
        rest_ = CSkeleton(rig_.bones, BindFrame::World);
        rest_.Init();
    }

    // The bone's skew, its y axis's turn (skX) beyond its x axis's (skY),
    // whose sign the y flip turns as it does every angle's; and what it
    // inherits, which the runtime reads only where the bone has a parent.
    static void ReadComposition(const json& bone, const Where& here, const DbTransform& t,
                                BoneSetup& setup) {
        if (t.skX != t.skY) {
            setup.skew = static_cast<float>((t.skY - t.skX) * kToRadians);
            if (Matrix2D::RoundAndSnap(std::cos(static_cast<double>(setup.skew))) == 0.0f) {
                Throw(here.Member("transform"),
                      "a skew of a quarter turn lays the bone's axes on one line, flattening it "
                      "beyond undoing");
            }
        }
        for (const auto& [key, field] :
             {std::pair{"inheritTranslation", &setup.inheritTranslation},
              std::pair{"inheritRotation", &setup.inheritRotation},
              std::pair{"inheritScale", &setup.inheritScale},
              std::pair{"inheritReflection", &setup.inheritReflection}}) {
            const auto flag = bone.find(key);
            if (flag == bone.end() || flag->is_null()) continue;
            if (!flag->is_boolean()) Expected(here.Member(key), "true or false", *flag);
            if (setup.parent >= 0) *field = flag->get<bool>();
        }
    }

    void ReadSlots(const json& armature, const Where& armatureAt) {
        const auto it = armature.find("slot");
        if (it == armature.end()) return;
        const Where at = armatureAt.Member("slot");
        const json& slots = Array(*it, at);
        Limit(slots.size(), kMaxParts, at, "slots");
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(slots[i], here);
            Slot slot;
            slot.name = NameField(object, here);
            for (const Slot& earlier : slots_) {
                if (earlier.name == slot.name) {
                    Throw(here.Member("name"),
                          Quoted(slot.name) + " is already the name of an earlier slot");
                }
            }
            const std::string& bone = StringField(object, here, "parent", "the name of a bone");
            slot.bone = BoneNamed(bone);
            if (slot.bone < 0)
                Throw(here.Member("parent"),
                      Found(object["parent"]) + " is not the name of a bone");
            if (const auto index = object.find("displayIndex"); index != object.end()) {
                slot.displayIndex = static_cast<int>(
                    Integer(*index, here.Member("displayIndex"), -1, 1 << 20, "-1 or a display"));
            }
            if (const auto blend = object.find("blendMode");
                blend != object.end() && !blend->is_null()) {
                slot.blend = ReadBlend(*blend, here.Member("blendMode"));
            }
            if (const auto colour = object.find("color");
                colour != object.end() && !colour->is_null()) {
                slot.tint = ReadColour(*colour, here.Member("color"));
            }
            slots_.push_back(std::move(slot));
        }
    }

    // The runtime matches names of modes and types in any case.
    static std::string Lowered(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A slot's blend mode as the runtime reads it: a name in any case, or
    // the number of its blend modes' list (0 normal, 1 add, 2 alpha, ...).
    // Only add and normal can be drawn here; the others are drawn normally.
    DrawBlend ReadBlend(const json& blend, const Where& at) {
        static constexpr const char* kModes[] = {
            "normal", "add",   "alpha",   "darken",   "difference", "erase",  "hardlight",
            "invert", "layer", "lighten", "multiply", "overlay",    "screen", "subtract"};
        std::string mode;
        if (blend.is_string()) {
            mode = Lowered(blend.get<std::string>());
        } else if (blend.is_number()) {
            const std::int64_t n = Integer(blend, at, -(1 << 30), 1 << 30, "a blend mode's number");
            mode = n >= 0 && n < static_cast<std::int64_t>(std::size(kModes))
                       ? kModes[n]
                       : "a blend mode of no name";
        } else {
            Expected(at, "a blend mode's name or number", blend);
        }
        if (mode == "add") return DrawBlend::Additive;
        if (mode != "normal") {
            Warn(at, Found(blend) + (blend.is_number() ? " (" + mode + ")" : "") +
                         " is drawn as \"normal\"; only \"add\" and \"normal\" are imported");
        }
        return DrawBlend::Normal;
    }

    // The multipliers as a tint; offsets have no place in one (said once,
    // where `warned` is given, for all the colours it is given with).
    std::uint32_t ReadColour(const json& value, const Where& at, bool* warned = nullptr) {
        const json& colour = Object(value, at);
        std::uint32_t tint = 0;
        int shift = 24;
        for (const char* key : {"aM", "rM", "gM", "bM"}) {
            const double m = OptionalNumber(colour, at, key, 100.0);
            if (!(m >= 0.0 && m <= 100.0))
                Throw(at.Member(key), Found(colour[key]) + " is not a multiplier from 0 to 100");
            tint |= static_cast<std::uint32_t>(std::lround(m * 255.0 / 100.0)) << shift;
            shift -= 8;
        }
        for (const char* key : {"aO", "rO", "gO", "bO"}) {
            if (OptionalNumber(colour, at, key, 0.0) != 0.0) {
                if (warned == nullptr || !*warned) {
                    Warn(at.Member(key),
                         "a colour offset is not imported; only the multipliers are");
                }
                if (warned != nullptr) *warned = true;
                break;
            }
        }
        return tint;
    }

    // The skin whose displays are imported: the one named "" or "default",
    // or else the first; -1 when there is none.
    std::ptrdiff_t DefaultSkin(const json& skins, const Where& at) {
        std::ptrdiff_t chosen = -1;
        for (std::size_t i = 0; i < skins.size(); ++i) {
            const Where here = at.Element(i);
            const std::string name = OptionalString(Object(skins[i], here), here, "name");
            if (chosen < 0 && (name.empty() || name == "default")) {
                chosen = static_cast<std::ptrdiff_t>(i);
            }
        }
        if (chosen < 0 && !skins.empty()) chosen = 0;
        if (skins.size() > 1) {
            Warn(at,
                 std::to_string(skins.size() - 1) + " skins besides the default are not imported");
        }
        return chosen;
    }

    void ReadSkin(const json& armature, const Where& armatureAt) {
        const auto list = armature.find("skin");
        if (list == armature.end()) return;
        const Where skinsAt = armatureAt.Member("skin");
        const json& skins = Array(*list, skinsAt);
        const std::ptrdiff_t chosen = DefaultSkin(skins, skinsAt);
        if (chosen < 0) return;
        const Where skinAt = skinsAt.Element(static_cast<std::size_t>(chosen));
        const json& skin = skins[static_cast<std::size_t>(chosen)];
        skin_ = OptionalString(skin, skinAt, "name");
        // The skins a shared mesh finds its mesh in, this armature's while
        // its displays are read (a nested armature's while it is).
        const json* const outerSkins = skins_;
        skins_ = &skins;
        struct Restore {
            const json*& skins;
            const json* was;
            ~Restore() { skins = was; }
        } restore{skins_, outerSkins};
        const auto it = skin.find("slot");
        if (it == skin.end()) return;
        const Where slotsAt = skinAt.Member("slot");
        const json& slots = Array(*it, slotsAt);
        // Which of the skin's entries holds each slot's displays.
        std::vector<std::ptrdiff_t> entry(slots_.size(), -1);
        bool needsAtlas = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const Where here = slotsAt.Element(i);
            const json& object = Object(slots[i], here);
            const std::string& name = StringField(object, here, "name", "the name of a slot");
            std::size_t s = 0;
            while (s < slots_.size() && slots_[s].name != name) ++s;
            if (s == slots_.size()) {
                Throw(here.Member("name"), Found(object["name"]) + " is not the name of a slot");
            }
            entry[s] = static_cast<std::ptrdiff_t>(i);
            if (const auto displays = object.find("display"); displays != object.end()) {
                // Every entry's list checked, not only those up to the first
                // with displays.
                if (!Array(*displays, here.Member("display")).empty()) needsAtlas = true;
            }
        }
        if (needsAtlas) LoadAtlas();
        // In the slots' order, which is the order they are drawn in; each
        // slot's displays a part each, all but the one it shows hidden.
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (entry[s] < 0) continue;
            Slot& slot = slots_[s];
            const Where here = slotsAt.Element(static_cast<std::size_t>(entry[s]));
            const json& object = slots[static_cast<std::size_t>(entry[s])];
            const auto displays = object.find("display");
            if (displays == object.end()) continue;
            const Where displaysAt = here.Member("display");
            const json& list = Array(*displays, displaysAt);
            for (std::size_t d = 0; d < list.size(); ++d) {
                const Where displayAt = displaysAt.Element(d);
                // A null keeps its place among the displays and shows
                // nothing, as the runtime's empty display does.
                if (list[d].is_null()) {
                    slot.displays.emplace_back();
                    slot.parts.push_back(-1);
                    continue;
                }
                const json& display = Object(list[d], displayAt);
                slot.displays.push_back(OptionalString(display, displayAt, "name"));
                const std::int32_t part =
                    AddDisplay(slot, display, displayAt, PartName(slot, d, list.size()));
                if (part >= 0) {
                    partNames_.insert(rig_.parts[static_cast<std::size_t>(part)].name);
                    rig_.parts[static_cast<std::size_t>(part)].hidden =
                        static_cast<int>(d) != slot.displayIndex;
                }
                slot.parts.push_back(part);
            }
            slot.drawn = PartsOf(s);
        }
    }

    // A slot's part: the slot's name where it has one display; else the
    // slot's and the display's, and the display's place where that is not
    // enough to tell it from the parts before (then a count too). A rig's
    // part names are unique and at most kMaxBoneNameLength characters, so a
    // longer one is cut to fit.
    std::string PartName(const Slot& slot, std::size_t display, std::size_t displays) const {
        const std::string& own = slot.displays[display];
        const std::string whole =
            displays == 1 ? slot.name
                          : slot.name + "/" + (own.empty() ? std::to_string(display) : own);
        std::string name = Cut(whole, kMaxBoneNameLength);
        for (std::size_t count = 1; partNames_.contains(name); ++count) {
            // Appended, not prepended: see Quoted.
            std::string mark(1, '#');
            mark += std::to_string(display);
            if (count > 1) {
                mark += '-';
                mark += std::to_string(count);
            }
            name = Cut(whole, kMaxBoneNameLength - mark.size()) + mark;
        }
        return name;
    }

    // The first `characters` characters of `text`.
    static std::string Cut(const std::string& text, std::size_t characters) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            if (starts && count++ == characters) return text.substr(0, i);
        }
        return text;
    }

    // Constraints: a bone, or a bone and its parent (a chain of 1), aimed
    // at a target. "bendPositive" bends clockwise in the y-down frame; the
    // y flip turns every angle's sign, and the picture is drawn y up, so it
    // is clockwise (-1) here too.
    void ReadConstraints(const json& armature, const Where& armatureAt) {
        const auto it = armature.find("ik");
        if (it == armature.end()) return;
        const Where at = armatureAt.Member("ik");
        const json& list = Array(*it, at);
        Limit(list.size(), kMaxConstraints, at, "constraints");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(list[i], here);
            IkConstraint c;
            c.name = object.contains("name") ? NameField(object, here) : "ik-" + std::to_string(i);
            for (const IkConstraint& earlier : rig_.ik) {
                if (earlier.name == c.name) {
                    Throw(here.Member("name"),
                          Quoted(c.name) + " is already the name of an earlier constraint");
                }
            }
            const auto bone = [&](const char* key) {
                const std::string& name = StringField(object, here, key, "the name of a bone");
                const int b = BoneNamed(name);
                if (b < 0) {
                    Throw(here.Member(key), Found(object[key]) + " is not the name of a bone");
                }
                return static_cast<std::int32_t>(b);
            };
            const std::int32_t end = bone("bone");
            c.target = bone("target");
            const std::int64_t chain =
                object.contains("chain")
                    ? Integer(object["chain"], here.Member("chain"), 0, 1 << 20, "a chain length")
                    : 0;
            // The runtime solves any chain above 0 as the bone and its
            // parent, and a chain at one of the export's roots as the bone
            // alone.
            const std::int32_t parent = rig_.bones[static_cast<std::size_t>(end)].parent;
            const bool root = parent < 0 || (shared_ == 1 && parent == 0);
            c.count = chain > 0 && !root ? 2 : 1;
            c.bones[0] = end;
            if (c.count == 2) {
                c.bones[0] = parent;
                c.bones[1] = end;
            }
            // The target must not move with the bones it moves.
            for (std::int32_t b = c.target; b >= 0;
                 b = rig_.bones[static_cast<std::size_t>(b)].parent) {
                if (b == c.bones[0]) {
                    Throw(here.Member("target"),
                          Quoted(rig_.boneNames[static_cast<std::size_t>(c.target)]) +
                              " moves with the bones it is the target of");
                }
            }
            c.bend = -1;
            if (const auto bend = object.find("bendPositive"); bend != object.end()) {
                c.bend = LenientFlag(*bend, here.Member("bendPositive")) ? -1 : 1;
            }
            c.mix = static_cast<float>(OptionalNumber(object, here, "weight", 1.0));
            if (!(c.mix >= 0.0f && c.mix <= 1.0f)) {
                Throw(here.Member("weight"),
                      Found(object["weight"]) + " is not a weight from 0 to 1");
            }
            rig_.ik.push_back(c);
        }
    }

    // A flag as the runtime reads it: true or false, or a string, false
    // where it is "false", "0", "", "null", "undefined" or "NaN" and true
    // otherwise. A string is unusual, so it warns.
    bool LenientFlag(const json& value, const Where& at) {
        if (value.is_boolean()) return value.get<bool>();
        if (!value.is_string()) Expected(at, "true or false", value);
        const std::string& text = value.get_ref<const std::string&>();
        static const char* const kFalse[] = {"false", "0", "", "null", "undefined", "NaN"};
        const bool flag = std::none_of(std::begin(kFalse), std::end(kFalse),
                                       [&](const char* word) { return text == word; });
        Warn(at, Found(value) + " is not true or false; read as " + (flag ? "true" : "false") +
                     ", as DragonBones reads it");
        return flag;
    }

    // How a frame's segment runs: the runtime's samples of "curve"; else by
    // "tweenEasing": 0 straight, absent or null held (no tween), -1 to 1 a
    // quadratic ease (in below 0, out above 0), past 1 to 2 a sine ease in
    // and out. The quadratic ease is a cubic in time, so an exact Bezier; the
    // sine ease is not: it is the cubic nearest to it, or where that is too
    // far off, `pieces`, Beziers each over an equal share of the frame, at
    // whose joints the progress is `samples`.
    // A curve of n cubics (6n - 2 numbers, one cubic among them) is played
    // as the runtime plays it: as `samples`, see CurveSamples.
    Curve ReadEasing(const json& frame, const Where& at, std::int64_t length,
                     std::vector<float>& samples, std::vector<Curve>& pieces) {
        if (const auto it = frame.find("curve"); it != frame.end() && !it->is_null()) {
            const Where curveAt = at.Member("curve");
            const json& points = Array(*it, curveAt);
            if (points.size() > 4 && (points.size() + 2) % 6 == 0) {
                std::vector<float> numbers(points.size());
                for (std::size_t k = 0; k < points.size(); ++k) {
                    numbers[k] = Float(points[k], curveAt.Element(k));
                }
                if (length > 0) samples = CurveSamples(numbers, length);
                return {};
            }
            if (points.size() != 4) {
                Warn(curveAt, "a curve of " + std::to_string(points.size()) +
                                  " numbers is not 6n - 2 of them for n cubics (4, 10, 16, ...);"
                                  " imported straight");
                return {};
            }
            std::vector<float> numbers(4);
            for (std::size_t k = 0; k < 4; ++k) {
                numbers[k] = Float(points[k], curveAt.Element(k));
                if ((k == 0 || k == 2) && !(numbers[k] >= 0.0f && numbers[k] <= 1.0f)) {
                    Throw(curveAt.Element(k), points[k].dump() + " is not a time within [0, 1]");
                }
            }
            // One cubic is sampled as several are, the runtime's one reading
            // of a curve: its samples, not the smooth cubic, are what it shows.
            if (length > 0) samples = CurveSamples(numbers, length);
            return {};
        }
        const auto it = frame.find("tweenEasing");
        if (it == frame.end() || it->is_null()) return {CurveKind::Stepped};
        const double e = Float(*it, at.Member("tweenEasing"));
        if (e == 0.0) return {};
        if (!(e >= -1.0 && e <= 2.0)) {
            Throw(at.Member("tweenEasing"), Found(*it) + " is not an easing from -1 to 2");
        }
        // The runtime keeps the strength in whole hundredths cut toward 0, a
        // 16-bit integer of 100 times it (less 100 for the sine ease),
        // figured in floats: 0.333 eases as 0.33, and 1.001 straight.
        const float f = static_cast<float>(e);
        const auto hundredths = [](float v) {
            return static_cast<double>(static_cast<std::int16_t>(v)) * 0.01;
        };
        if (e <= 1.0) {
            const double q = e < 0.0 ? -hundredths(-f * 100.0f) : hundredths(f * 100.0f);
            if (q == 0.0) return {};
            // t + q (t - t^2): from (0, 0) at the slope 1 + q to (1, 1).
            return {CurveKind::Bezier, 1.0f / 3.0f, static_cast<float>((1.0 + q) / 3.0),
                    2.0f / 3.0f, static_cast<float>((2.0 + q) / 3.0)};
        }
        const double strength = hundredths(f * 100.0f - 100.0f);
        if (strength == 0.0) return {};
        // t + s ((1 - cos(pi t)) / 2 - t), s the strength, is near the cubic
        // t + s k (3t^2 - 2t^3 - t), whose slope is 1 - s k at both ends:
        // with k = kSineCubic, within 0.0029 s of it everywhere.
        const double s = strength * kSineCubic;
        const Curve nearest{CurveKind::Bezier, 1.0f / 3.0f, static_cast<float>((1.0 - s) / 3.0),
                            2.0f / 3.0f, static_cast<float>((2.0 + s) / 3.0)};
        if (length > 0) {
            auto known = sinePieces_.find(strength);
            if (known == sinePieces_.end()) {
                known = sinePieces_.emplace(strength, SinePieces(strength, nearest)).first;
            }
            pieces = known->second;
            const auto n = static_cast<double>(pieces.size());
            for (std::size_t j = 1; j < pieces.size(); ++j) {
                samples.push_back(
                    static_cast<float>(SineEase(strength, static_cast<double>(j) / n)));
            }
        }
        return nearest;
    }

    // The progress a frame of `length` frames reaches at each 1/(length + 2)
    // of its time, from the first to the last but one, as the runtime
    // samples a curve of several cubics and plays the samples joined by
    // straight lines: at (i + 1)/(length + 2), the cubic it takes is the
    // first whose end anchor's x is not below that time; its ends are the
    // anchors, but (0, 0) and (1, 1) for the first and the last cubic, the
    // runtime's reading, so its curve jumps at an anchor those two meet.
    // x = time is solved by halving u in floats until within 1e-4, y taken
    // at the last u tried, and kept in ten-thousandths cut toward 0.
    static std::vector<float> CurveSamples(const std::vector<float>& c, std::int64_t length) {
        const auto count = static_cast<std::ptrdiff_t>(c.size());
        const auto at = [&](std::ptrdiff_t k) { return c[static_cast<std::size_t>(k)]; };
        // A frame longer than this takes no more samples: the straight
        // pieces are then within a 4096th of the frame of the runtime's.
        constexpr std::int64_t kMostSamples = 4095;
        std::vector<float> samples(static_cast<std::size_t>(std::min(length + 1, kMostSamples)));
        std::ptrdiff_t step = -2;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float t = static_cast<float>(i + 1) / static_cast<float>(samples.size() + 1);
            while ((step + 6 < count ? at(step + 6) : 1.0f) < t) step += 6;
            const bool inner = step >= 0 && step + 6 < count;
            const float x1 = inner ? at(step) : 0.0f;
            const float y1 = inner ? at(step + 1) : 0.0f;
            const float x2 = at(step + 2);
            const float y2 = at(step + 3);
            const float x3 = at(step + 4);
            const float y3 = at(step + 5);
            const float x4 = inner ? at(step + 6) : 1.0f;
            const float y4 = inner ? at(step + 7) : 1.0f;
            float lower = 0.0f;
            float higher = 1.0f;
            float y = 0.0f;
            while (higher - lower > 0.0001f) {
                const float u = (higher + lower) * 0.5f;
                const float v = 1.0f - u;
                const float kA = v * v * v;
                const float kB = 3.0f * u * (v * v);
                const float kC = 3.0f * v * (u * u);
                const float kD = u * (u * u);
                const float x = kA * x1 + kB * x2 + kC * x3 + kD * x4;
                y = kA * y1 + kB * y2 + kC * y3 + kD * y4;
                if (t - x > 0.0f) {
                    lower = u;
                } else {
                    higher = u;
                }
            }
            const float kept = std::trunc(std::clamp(y * 10000.0f, -32768.0f, 32767.0f));
            samples[i] = kept * 0.0001f;
        }
        return samples;
    }

    // A key a fraction `p` of the way from one to the next, straight.
    static Key Between(const Key& from, const Key& to, float p) {
        return {0.0f, from.a + (to.a - from.a) * p, from.b + (to.b - from.b) * p, {}};
    }
    static PartKey Between(const PartKey& from, const PartKey& to, float p) {
        return {0.0f, MixTint(from.tint, to.tint, p), from.image, {}};
    }
    template <class K>
    static K Between(const K& from, const K& to, float p) {
        K key{0.0f, {}, from.offsets};
        for (std::size_t v = 0; v < key.offsets.size(); ++v) {
            key.offsets[v].x += (to.offsets[v].x - from.offsets[v].x) * p;
            key.offsets[v].y += (to.offsets[v].y - from.offsets[v].y) * p;
        }
        return key;
    }

    using FrameValue = std::function<void(const json&, const Where&, Key&)>;

    // One timeline's frames as keys: each frame starts where the durations
    // before it end, in seconds at the frame rate, and they add up to the
    // animation's duration. `value` reads a frame's values; `eased` says
    // whether the frames tween (a display switch does not).
    template <class K, class Value>
    void ReadFrames(const json& frames, const Where& at, std::int64_t duration, bool eased,
                    std::vector<K>& keys, const Value& value) {
        const json& list = Array(frames, at);
        if (list.empty()) return;
        std::int64_t start = 0;
        // Each key's frame, where it starts and lasts, and its samples where
        // its curve has several cubics.
        struct Sampled {
            std::int64_t start;
            std::int64_t length;
            std::vector<float> samples;
            std::vector<Curve> pieces;  // the curves from the key and each sample, where eased so
        };
        std::vector<Sampled> sampled;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& frame = Object(list[i], here);
            const std::int64_t length = frame.contains("duration")
                                            ? Integer(frame["duration"], here.Member("duration"), 0,
                                                      1 << 30, "a count of frames")
                                            : 1;
            K key{};
            key.time = static_cast<float>(static_cast<double>(start) / frameRate_);
            Sampled frameSamples{start, length, {}, {}};
            if (eased) {
                key.curve =
                    ReadEasing(frame, here, length, frameSamples.samples, frameSamples.pieces);
            }
            value(frame, here, key);
            // A frame of no length is a jump: the frame after it holds from
            // the same moment.
            if (!keys.empty() && !(key.time > keys.back().time)) {
                keys.back() = std::move(key);
                sampled.back() = std::move(frameSamples);
            } else {
                keys.push_back(std::move(key));
                sampled.push_back(std::move(frameSamples));
            }
            start += length;
        }
        if constexpr (!std::is_same_v<K, OrderFrame>) AddSampledKeys(sampled, keys);
        // The runtime counts a pose one frame long, so a pose's frames may
        // last that frame too where every key still falls at its start.
        const bool pose = duration == 0 && start == 1 && keys.size() == 1;
        if (start != duration && !pose) {
            Throw(at, "the frames last " + std::to_string(start) + " frames, not the animation's " +
                          std::to_string(duration));
        }
    }

    // Between a key whose curve was sampled and the next, a straight key at
    // each of its m samples: at (start + length (i + 1)/(m + 1)) frames, the
    // sample's progress of the way to the next key. Where the frame's ease
    // is in pieces, the key and each sample's run along their pieces; where
    // the frame is too short for the floats to hold each piece's time, it
    // keeps its one nearest cubic.
    template <class K, class S>
    void AddSampledKeys(const std::vector<S>& sampled, std::vector<K>& keys) const {
        const auto has = [](const S& s) { return !s.samples.empty(); };
        if (std::none_of(sampled.begin(), sampled.end(), has)) return;
        std::vector<K> out;
        for (std::size_t j = 0; j < keys.size(); ++j) {
            out.push_back(keys[j]);
            if (!has(sampled[j]) || j + 1 == keys.size()) continue;
            const S& s = sampled[j];
            const std::size_t first = out.size();
            const double parts = static_cast<double>(s.samples.size() + 1);
            for (std::size_t i = 0; i < s.samples.size(); ++i) {
                K key = Between(keys[j], keys[j + 1], s.samples[i]);
                const double frames =
                    static_cast<double>(s.start) +
                    static_cast<double>(s.length) * static_cast<double>(i + 1) / parts;
                key.time = static_cast<float>(frames / frameRate_);
                if (key.time > out.back().time && key.time < keys[j + 1].time) {
                    if (!s.pieces.empty()) key.curve = s.pieces[i + 1];
                    out.push_back(std::move(key));
                }
            }
            if (s.pieces.empty()) continue;
            if (out.size() - first == s.samples.size()) {
                out[first - 1].curve = s.pieces[0];
            } else {
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
            }
        }
        keys = std::move(out);
    }

    void ReadAnimations(const json& armature, const Where& armatureAt) {
        const auto it = armature.find("animation");
        if (it == armature.end()) return;
        const Where at = armatureAt.Member("animation");
        const json& list = Array(*it, at);
        Limit(list.size(), kMaxClips, at, "animations");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(list[i], here);
            Clip clip;
            clip.name = NameField(object, here);
            for (const Clip& earlier : rig_.clips) {
                if (earlier.name == clip.name) {
                    Throw(here.Member("name"),
                          Quoted(clip.name) + " is already the name of an earlier animation");
                }
            }
            // 0 is a pose (a child armature's lone animation often is): a
            // clip of no length, whose frames all last 0 too.
            const auto length = object.find("duration");
            const std::int64_t duration =
                length == object.end() ? 1
                : length->is_number_integer() && length->get<std::int64_t>() == 0
                    ? 0
                    : Integer(*length, here.Member("duration"), 1, 1 << 30,
                              "a count of frames, 1 or more");
            // As long as a rig file's clip may be, so that every time in
            // it is a finite float.
            const double seconds = static_cast<double>(duration) / frameRate_;
            if (!(seconds <= kMaxClipSeconds)) {
                std::ostringstream what;
                what << duration << " frames at " << frameRate_
                     << " frames a second last more than a clip's " << kMaxClipSeconds
                     << " seconds";
                Throw(object.contains("duration") ? here.Member("duration") : here, what.str());
            }
            clip.duration = static_cast<float>(seconds);
            const std::int64_t plays = object.contains("playTimes")
                                           ? Integer(object["playTimes"], here.Member("playTimes"),
                                                     0, kMaxPlays, "a count of plays")
                                           : 1;
            clip.loop = plays == 0;
            if (plays > 1) clip.plays = static_cast<std::uint32_t>(plays);
            ReadBoneTimelines(object, here, duration, clip);
            ReadSlotTimelines(object, here, duration, clip);
            ReadDeformTimelines(object, here, duration, clip);
            ReadDrawOrder(object, here, duration, clip);
            clipFrames_.push_back(duration * PlayNested(object, here, duration, clip));
            std::stable_sort(clip.timelines.begin(), clip.timelines.end(),
                             [](const Timeline& a, const Timeline& b) { return a.bone < b.bone; });
            std::stable_sort(clip.parts.begin(), clip.parts.end(),
                             [](const PartTimeline& a, const PartTimeline& b) {
                                 return a.part != b.part ? a.part < b.part : a.channel < b.channel;
                             });
            rig_.clips.push_back(std::move(clip));
        }
    }

    // Whether the clip keys that channel already: a rig's clip keys each
    // once, so a second timeline of it is a fault, not a choice to make.
    static bool Keyed(const Clip& clip, int bone, Channel channel) {
        return std::any_of(clip.timelines.begin(), clip.timelines.end(), [&](const Timeline& t) {
            return t.bone == bone && t.channel == channel;
        });
    }
    static bool Keyed(const Clip& clip, std::int32_t part, PartChannel channel) {
        return std::any_of(clip.parts.begin(), clip.parts.end(), [&](const PartTimeline& t) {
            return t.part == part && t.channel == channel;
        });
    }

    void ReadBoneTimelines(const json& animation, const Where& animationAt, std::int64_t duration,
                           Clip& clip) {
        const auto it = animation.find("bone");
        if (it == animation.end()) return;
        const Where at = animationAt.Member("bone");
        const json& list = Array(*it, at);
        // Degrees clockwise in y down are radians counter-clockwise in y up.
        // Each segment turns the way its first frame's "clockwise" says: 0
        // the shorter way, N > 0 clockwise through N - 1 whole turns and
        // more, N < 0 the same counter-clockwise; so each value is moved by
        // whole turns from the one before.
        bool first = true;
        double previous = 0.0;  // degrees, unwrapped
        std::int64_t turn = 0;  // the previous frame's "clockwise"
        const FrameValue rotate = [&](const json& frame, const Where& w, Key& key) {
            double degrees = OptionalNumber(frame, w, "rotate", 0.0);
            if (!first) {
                double d = std::remainder(degrees - previous, 360.0);  // (-180, 180]
                if (turn > 0 && d < 0.0) d += 360.0;
                if (turn < 0 && d > 0.0) d -= 360.0;
                if (turn > 1) d += 360.0 * static_cast<double>(turn - 1);
                if (turn < -1) d -= 360.0 * static_cast<double>(-turn - 1);
                degrees = previous + d;
            }
            first = false;
            previous = degrees;
            turn = frame.contains("clockwise")
                       ? Integer(frame["clockwise"], w.Member("clockwise"), -1000, 1000,
                                 "a count of turns from -1000 to 1000")
                       : 0;
            key.a = static_cast<float>(-degrees * kToRadians);
        };
        const FrameValue translate = [](const json& frame, const Where& w, Key& key) {
            key.a = static_cast<float>(OptionalNumber(frame, w, "x", 0.0));
            key.b = static_cast<float>(-OptionalNumber(frame, w, "y", 0.0));
        };
        const FrameValue scale = [](const json& frame, const Where& w, Key& key) {
            key.a = static_cast<float>(OptionalNumber(frame, w, "x", 1.0));
            key.b = static_cast<float>(OptionalNumber(frame, w, "y", 1.0));
        };
        // The older form: one list of frames, each with a whole transform.
        // Its rotation is skY taken into (-180, 180], as the runtime reads a
        // transform, and turned from the frame before as that frame's
        // "tweenRotate" says, by the runtime's own rule: 0 the shorter way;
        // N > 0 to the angle plus N whole turns, one fewer where the angle is
        // not below the one before (N < 0 the same the other way).
        const auto within = [](double degrees) {
            const double d = std::fmod(degrees + 180.0, 360.0);
            return d + (d > 0.0 ? -180.0 : 180.0);
        };
        const FrameValue olderRotate = [&](const json& frame, const Where& w, Key& key) {
            double degrees = within(ReadTransform(frame, w).skY);
            if (!first) {
                if (turn == 0) {
                    degrees = previous + within(degrees - previous);
                } else {
                    std::int64_t n = turn;
                    if (n > 0 ? degrees >= previous : degrees <= previous) n += n > 0 ? -1 : 1;
                    degrees += 360.0 * static_cast<double>(n);
                }
            }
            first = false;
            previous = degrees;
            turn = frame.contains("tweenRotate")
                       ? Integer(frame["tweenRotate"], w.Member("tweenRotate"), -1000, 1000,
                                 "a count of turns from -1000 to 1000")
                       : 0;
            key.a = static_cast<float>(-degrees * kToRadians);
        };
        const FrameValue olderTranslate = [](const json& frame, const Where& w, Key& key) {
            const DbTransform t = ReadTransform(frame, w);
            key.a = static_cast<float>(t.x);
            key.b = static_cast<float>(-t.y);
        };
        const FrameValue olderScale = [](const json& frame, const Where& w, Key& key) {
            const DbTransform t = ReadTransform(frame, w);
            key.a = static_cast<float>(t.scX);
            key.b = static_cast<float>(t.scY);
        };
        // The skew, the y axis's turn beyond the x axis's, added to the rest
        // skew and tweened straight: a rotation frame's "skew", degrees
        // clockwise in y down; in the older form skX less skY, each first
        // taken into (-180, 180], as the runtime reads them.
        const FrameValue skew = [](const json& frame, const Where& w, Key& key) {
            key.a = static_cast<float>(-OptionalNumber(frame, w, "skew", 0.0) * kToRadians);
        };
        const FrameValue olderSkew = [&](const json& frame, const Where& w, Key& key) {
            const DbTransform t = ReadTransform(frame, w);
            key.a = static_cast<float>(-(within(t.skX) - within(t.skY)) * kToRadians);
        };
        struct Kind {
            const char* key;
            Channel channel;
            const FrameValue* value;
            const char* what;
        };
        const Kind kinds[] = {{"rotateFrame", Channel::Rotate, &rotate, "rotation"},
                              {"translateFrame", Channel::Translate, &translate, "translation"},
                              {"scaleFrame", Channel::Scale, &scale, "scale"},
                              {"frame", Channel::Rotate, &olderRotate, "rotation"},
                              {"frame", Channel::Translate, &olderTranslate, "translation"},
                              {"frame", Channel::Scale, &olderScale, "scale"},
                              {"rotateFrame", Channel::Skew, &skew, "skew"},
                              {"frame", Channel::Skew, &olderSkew, "skew"}};
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(list[i], here);
            const std::string& name = StringField(object, here, "name", "the name of a bone");
            const int bone = BoneNamed(name);
            if (bone < 0) {
                Throw(here.Member("name"), Found(object["name"]) + " is not the name of a bone");
            }
            for (const Kind& kind : kinds) {
                first = true;
                const auto frames = object.find(kind.key);
                if (frames == object.end()) continue;
                Timeline timeline{bone, kind.channel, {}};
                // The skew's frames are the rotation's, read again: what
                // they warn of is said already.
                const std::size_t warned = warnings_.size();
                ReadFrames(*frames, here.Member(kind.key), duration, true, timeline.keys,
                           *kind.value);
                if (kind.channel == Channel::Skew) {
                    warnings_.resize(warned);
                    // None skewed: no timeline, the rig as it was without.
                    if (std::all_of(timeline.keys.begin(), timeline.keys.end(),
                                    [](const Key& k) { return k.a == 0.0f; })) {
                        continue;
                    }
                }
                if (timeline.keys.empty()) continue;
                if (Keyed(clip, bone, kind.channel)) {
                    Throw(here.Member(kind.key),
                          Quoted(name) + "'s " + kind.what + " is keyed already in this animation");
                }
                clip.timelines.push_back(std::move(timeline));
            }
        }
    }

    std::size_t SlotNamed(const json& object, const Where& at, const char* key) const {
        const std::string& name = StringField(object, at, key, "the name of a slot");
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (slots_[s].name == name) return s;
        }
        Throw(at.Member(key), Found(object[key]) + " is not the name of a slot");
    }

    // Slot timelines: which display shows ("displayFrame", or the older
    // "frame" list's "displayIndex"), held from frame to frame, as each of
    // the slot's parts showing its image or none; and the colour
    // ("colorFrame"'s "value" or "color", or the older "color"), tweened, as
    // each part's tint.
    void ReadSlotTimelines(const json& animation, const Where& animationAt, std::int64_t duration,
                           Clip& clip) {
        const auto it = animation.find("slot");
        if (it == animation.end()) return;
        const Where at = animationAt.Member("slot");
        const json& list = Array(*it, at);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(list[i], here);
            const std::size_t slotIndex = SlotNamed(object, here, "name");
            const Slot& slot = slots_[slotIndex];
            const bool newer = object.contains("displayFrame") || object.contains("colorFrame");
            const char* displayKey = newer ? "displayFrame" : "frame";
            const char* colourKey = newer ? "colorFrame" : "frame";
            if (const auto frames = object.find(displayKey); frames != object.end()) {
                const char* value = newer ? "value" : "displayIndex";
                std::vector<PartKey> shown;
                ReadFrames(*frames, here.Member(displayKey), duration, false, shown,
                           [&](const json& frame, const Where& w, PartKey& key) {
                               key.image = frame.contains(value)
                                               ? static_cast<std::int32_t>(
                                                     Integer(frame[value], w.Member(value), -1,
                                                             1 << 20, "-1 or a display"))
                                               : 0;
                           });
                if (!shown.empty()) slotShown_[slotIndex] = shown;
                for (std::size_t d = 0; d < slot.parts.size() && !shown.empty(); ++d) {
                    const std::int32_t part = slot.parts[d];
                    if (part < 0) continue;
                    if (Keyed(clip, part, PartChannel::Image)) {
                        Throw(here.Member(displayKey), "the display the slot " + Quoted(slot.name) +
                                                           " shows is keyed already in this "
                                                           "animation");
                    }
                    PartTimeline timeline{part, PartChannel::Image, shown, {}};
                    for (PartKey& key : timeline.keys) {
                        key.image = key.image == static_cast<std::int32_t>(d)
                                        ? rig_.parts[static_cast<std::size_t>(part)].image
                                        : -1;
                    }
                    clip.parts.push_back(std::move(timeline));
                }
            }
            if (const auto frames = object.find(colourKey); frames != object.end()) {
                bool warned = false;
                std::vector<PartKey> tints;
                ReadFrames(*frames, here.Member(colourKey), duration, true, tints,
                           [&](const json& frame, const Where& w, PartKey& key) {
                               // A colour frame's own key is "value", but the
                               // runtime takes "color" where it has none.
                               const char* value =
                                   newer && frame.contains("value") ? "value" : "color";
                               const auto colour = frame.find(value);
                               key.tint = colour == frame.end() || colour->is_null()
                                              ? 0xFFFFFFFFu
                                              : ReadColour(*colour, w.Member(value), &warned);
                           });
                if (!tints.empty()) slotTints_[slotIndex] = tints;
                for (const std::int32_t part : slot.parts) {
                    if (part >= 0 && !tints.empty()) {
                        if (Keyed(clip, part, PartChannel::Tint)) {
                            Throw(here.Member(colourKey),
                                  "the colour of the slot " + Quoted(slot.name) +
                                      " is keyed already in this animation");
                        }
                        clip.parts.push_back({part, PartChannel::Tint, tints, {}});
                    }
                }
            }
        }
    }

    // One frame of a draw order: where it starts, and the parts in order.
    struct OrderFrame {
        float time = 0.0f;
        Curve curve;  // unused: an order does not tween
        std::vector<std::int32_t> parts;
    };

    // The draw-order timeline ("zOrder"): each frame's "zOrder" lists pairs
    // of a slot (by its place in the slots' order, ascending) and how many
    // places it moves (towards the front above 0); the slots it does not
    // list keep their order in the places left. A frame without one is the
    // slots' own order. Each slot's parts follow it.
    void ReadDrawOrder(const json& animation, const Where& animationAt, std::int64_t duration,
                       Clip& clip) {
        const auto it = animation.find("zOrder");
        if (it == animation.end()) return;
        const Where at = animationAt.Member("zOrder");
        const json& timeline = Object(*it, at);
        const auto frames = timeline.find("frame");
        if (frames == timeline.end()) return;
        const auto n = static_cast<std::int64_t>(slots_.size());
        const std::string aSlot = "a slot (there are " + std::to_string(n) + ")";
        std::vector<OrderFrame> keys;
        ReadFrames(
            *frames, at.Member("frame"), duration, false, keys,
            [&](const json& frame, const Where& w, OrderFrame& key) {
                std::vector<std::int64_t> slotAt(slots_.size(), -1);  // by place
                std::vector<std::int64_t> unmoved;
                std::int64_t next = 0;  // the next slot not yet placed
                if (const auto list = frame.find("zOrder");
                    list != frame.end() && !list->is_null()) {
                    const Where listAt = w.Member("zOrder");
                    const json& pairs = Array(*list, listAt);
                    if (pairs.size() % 2 != 0) {
                        Throw(listAt,
                              "an odd count of numbers; they go slot, places, "
                              "slot, places, ...");
                    }
                    for (std::size_t k = 0; k < pairs.size(); k += 2) {
                        const std::int64_t slot =
                            Integer(pairs[k], listAt.Element(k), 0, n - 1, aSlot.c_str());
                        if (slot < next) {
                            Throw(listAt.Element(k),
                                  std::to_string(slot) +
                                      " does not come after the slot before it; slots "
                                      "are listed in their order");
                        }
                        while (next < slot) unmoved.push_back(next++);
                        const std::int64_t moved =
                            slot + Integer(pairs[k + 1], listAt.Element(k + 1), -n, n,
                                           "a count of places");
                        if (moved < 0 || moved >= n ||
                            slotAt[static_cast<std::size_t>(moved)] >= 0) {
                            Throw(listAt.Element(k + 1),
                                  "moves slot " + std::to_string(slot) + " to " +
                                      std::to_string(moved) +
                                      (moved < 0 || moved >= n
                                           ? ", outside the " + std::to_string(n) + " slots"
                                           : ", where another slot is moved already"));
                        }
                        slotAt[static_cast<std::size_t>(moved)] = next++;
                    }
                }
                while (next < n) unmoved.push_back(next++);
                // The unmoved slots fill the places left, in order.
                std::size_t u = 0;
                for (std::int64_t& slot : slotAt) {
                    if (slot < 0) slot = unmoved[u++];
                }
                for (const std::int64_t slot : slotAt) {
                    for (const std::int32_t part : slots_[static_cast<std::size_t>(slot)].drawn) {
                        if (part >= 0) key.parts.push_back(part);
                    }
                }
            });
        for (OrderFrame& key : keys) clip.drawOrder.push_back({key.time, std::move(key.parts)});
    }

    // One frame of a deform: where it starts, its easing, its offsets.
    struct DeformFrame {
        float time = 0.0f;
        Curve curve;
        std::vector<Point2D> offsets;
    };

    // Deform timelines ("ffd"): a mesh display's vertices moved, frame by
    // frame, by "vertices" (x, y, x, y, ... from the number "offset" on,
    // 0 elsewhere) in the display's frame, carried to the bind positions by
    // the part's DeformMap.
    void ReadDeformTimelines(const json& animation, const Where& animationAt, std::int64_t duration,
                             Clip& clip) {
        const auto it = animation.find("ffd");
        if (it == animation.end()) return;
        const Where at = animationAt.Member("ffd");
        const json& list = Array(*it, at);
        const auto isDefault = [](const std::string& s) { return s.empty() || s == "default"; };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& object = Object(list[i], here);
            if (const auto skin = object.find("skin"); skin != object.end()) {
                if (!skin->is_string()) Expected(here.Member("skin"), "the name of a skin", *skin);
                const std::string& name = skin->get_ref<const std::string&>();
                if (name != skin_ && !(isDefault(name) && isDefault(skin_))) {
                    Warn(here.Member("skin"), "a deform of a skin that is not imported");
                    continue;
                }
            }
            // The older form names the slot alone, and deforms what it shows.
            const bool named = object.contains("slot");
            const Slot& slot = slots_[SlotNamed(object, here, named ? "slot" : "name")];
            std::size_t display = static_cast<std::size_t>(std::max(slot.displayIndex, 0));
            if (named) {
                const std::string& name =
                    StringField(object, here, "name", "the name of one of the slot's displays");
                display = std::find(slot.displays.begin(), slot.displays.end(), name) -
                          slot.displays.begin();
                if (display == slot.displays.size()) {
                    Throw(here.Member("name"), Found(object["name"]) +
                                                   " is not the name of a display of the slot " +
                                                   Quoted(slot.name));
                }
            }
            const std::int32_t part = display < slot.parts.size() ? slot.parts[display] : -1;
            if (part < 0) continue;  // a display not imported, said where it was
            if (sharedInSlot_.contains(slot.name + '\n' + slot.displays[display])) {
                Warn(here, "the slot's meshes that share this one are not deformed with it");
            }
            const DeformMap& map = deformMaps_[static_cast<std::size_t>(part)];
            if (!map.mesh) continue;  // the runtime deforms only meshes too
            const std::size_t count = rig_.parts[static_cast<std::size_t>(part)].uv.size();
            const auto frames = object.find("frame");
            if (frames == object.end()) continue;
            std::vector<DeformFrame> keys;
            ReadFrames(*frames, here.Member("frame"), duration, true, keys,
                       [&](const json& frame, const Where& w, DeformFrame& key) {
                           const std::int64_t offset =
                               frame.contains("offset")
                                   ? Integer(frame["offset"], w.Member("offset"), 0, 1 << 30,
                                             "a place among the mesh's numbers")
                                   : 0;
                           std::vector<double> values(2 * count, 0.0);
                           if (const auto given = frame.find("vertices");
                               given != frame.end() && !given->is_null()) {
                               const Where valuesAt = w.Member("vertices");
                               Array(*given, valuesAt);
                               if (static_cast<std::size_t>(offset) + given->size() > 2 * count) {
                                   Throw(valuesAt, std::to_string(given->size()) +
                                                       " numbers from " + std::to_string(offset) +
                                                       " reach past the mesh's " +
                                                       std::to_string(2 * count) + " (x and y of " +
                                                       std::to_string(count) + " vertices)");
                               }
                               for (std::size_t k = 0; k < given->size(); ++k) {
                                   values[static_cast<std::size_t>(offset) + k] =
                                       Float((*given)[k], valuesAt.Element(k));
                               }
                           }
                           key.offsets.resize(count);
                           for (std::size_t v = 0; v < count; ++v) {
                               const double x = values[2 * v];
                               const double y = values[2 * v + 1];
                               if (!map.vertexMaps.empty()) {
                                   const std::array<double, 4>& m = map.vertexMaps[v];
                                   key.offsets[v] = {static_cast<float>(m[0] * x + m[1] * y),
                                                     static_cast<float>(m[2] * x + m[3] * y)};
                                   continue;
                               }
                               key.offsets[v] = {static_cast<float>(map.m00 * x + map.m01 * y),
                                                 static_cast<float>(map.m10 * x + map.m11 * y)};
                           }
                       });
            if (keys.empty()) continue;
            if (Keyed(clip, part, PartChannel::Deform)) {
                Throw(here, "the display " + Quoted(slot.displays[display]) + " of the slot " +
                                Quoted(slot.name) + " is deformed already in this animation");
            }
            PartTimeline timeline{part, PartChannel::Deform, {}, {}};
            for (DeformFrame& key : keys) {
                timeline.keys.push_back({key.time, 0, -1, key.curve});
                timeline.offsets.insert(timeline.offsets.end(), key.offsets.begin(),
                                        key.offsets.end());
            }
            clip.parts.push_back(std::move(timeline));
        }
    }

    const std::string& ArmatureName(std::size_t i) const {
        const Where here = kArmatures.Element(i);
        return StringField(Object((*top_)["armature"][i], here), here, "name");
    }

    // The animations `actions` plays, in order: a name, or a list of
    // actions, each a "gotoAndPlay" or one whose "type" is a play (the
    // runtime takes any type but "frame" and "sound", or the number 0, and
    // no type at all, for one) with its "name".
    static std::vector<std::string> PlayedBy(const json& actions, const Where& at) {
        std::vector<std::string> names;
        if (actions.is_null()) return names;
        if (actions.is_string()) return {actions.get<std::string>()};
        const json& list = Array(actions, at);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where here = at.Element(i);
            const json& action = Object(list[i], here);
            if (action.contains("gotoAndPlay")) {
                names.push_back(
                    StringField(action, here, "gotoAndPlay", "the name of an animation"));
                continue;
            }
            bool play = true;
            if (const auto type = action.find("type"); type != action.end() && !type->is_null()) {
                if (type->is_string()) {
                    std::string lower = type->get<std::string>();
                    for (char& c : lower) c = static_cast<char>(std::tolower(c));
                    play = lower != "frame" && lower != "sound";
                } else {
                    play = Integer(*type, here.Member("type"), -(1 << 30), 1 << 30,
                                   "an action's type") == 0;
                }
            }
            if (play && action.contains("name")) {
                names.push_back(StringField(action, here, "name", "the name of an animation"));
            }
        }
        return names;
    }

    // The clip of `clips` the last of `names` that names one plays, or
    // `otherwise`.
    static std::ptrdiff_t LastPlayed(const std::vector<Clip>& clips,
                                     const std::vector<std::string>& names,
                                     std::ptrdiff_t otherwise) {
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            for (std::size_t c = 0; c < clips.size(); ++c) {
                if (clips[c].name == *name) return static_cast<std::ptrdiff_t>(c);
            }
        }
        return otherwise;
    }

    // `base`, or `base#2`, `base#3`, ... where a name is taken, cut to a
    // rig's names' length.
    static std::string Unique(const std::string& base,
                              const std::function<bool(const std::string&)>& taken) {
        std::string name = Cut(base, kMaxBoneNameLength);
        for (std::size_t count = 2; taken(name); ++count) {
            std::string mark(1, '#');
            mark += std::to_string(count);
            name = Cut(base, kMaxBoneNameLength - mark.size()) + mark;
        }
        return name;
    }

    static std::uint32_t TimesTint(std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t x = (a >> shift) & 0xFFu;
            const std::uint32_t y = (b >> shift) & 0xFFu;
            out |= ((x * y + 127u) / 255u) << shift;
        }
        return out;
    }

    // An armature display: the armature it names ("path", else "name") of
    // the same file, imported on its own and laid into this one under the
    // slot's bone, the display's transform between them, as the runtime
    // draws it in the slot's frame. An armature shown inside itself, at any
    // depth, is refused: the runtime would build it without end.
    void AddArmature(const Slot& slot, const json& display, const Where& at,
                     const std::string& name) {
        const char* key = display.contains("path") ? "path" : "name";
        const std::string& wanted = StringField(display, at, key, "the name of an armature");
        const json& armatures = (*top_)["armature"];
        std::size_t index = 0;
        std::string names;
        while (index < armatures.size() && ArmatureName(index) != wanted) {
            names += (names.empty() ? "" : ", ") + Quoted(ArmatureName(index));
            ++index;
        }
        if (index == armatures.size()) {
            Throw(at.Member(key), Found(display[key]) +
                                      " is not the name of an armature (there are " + names + ")");
        }
        if (std::find(chain_.begin(), chain_.end(), index) != chain_.end()) {
            std::string loop;
            for (const std::size_t outer : chain_) loop += Quoted(ArmatureName(outer)) + " > ";
            Throw(at.Member(key), Found(display[key]) + " shows an armature inside itself (" +
                                      loop + Quoted(wanted) + "): it would be drawn without end");
        }
        Importer child(*this, 0);
        Rig inner = child.ImportArmature(index);

        Nested n;
        n.slot = static_cast<std::size_t>(&slot - slots_.data());
        n.display = slot.displays.size() - 1;
        n.armature = index;
        n.origin = static_cast<std::int32_t>(rig_.bones.size());
        Limit(rig_.bones.size() + 1 + inner.bones.size(), kMaxBones, at,
              "bones in the rig with these");
        const DbTransform t = ReadTransform(display, at);
        if (t.scX == 0.0 || t.scY == 0.0) {
            Throw(at.Member("transform"), "a scale of 0 would flatten the armature beyond undoing");
        }
        BoneSetup origin{};
        origin.parent = slot.bone;
        ReadComposition(json::object(), at, t, origin);
        origin.x = static_cast<float>(t.x);
        origin.y = static_cast<float>(-t.y);
        origin.angle = static_cast<float>(-t.skY * kToRadians);
        origin.scaleX = static_cast<float>(t.scX);
        origin.scaleY = static_cast<float>(t.scY);
        origin.length = 0.0f;
        const auto boneTaken = [&](const std::string& s) { return BoneNamed(s) >= 0; };
        rig_.bones.push_back(origin);
        rig_.boneNames.push_back(Unique(name, boneTaken));
        const std::string prefix = rig_.boneNames.back() + "/";
        for (std::size_t b = 0; b < inner.bones.size(); ++b) {
            BoneSetup bone = inner.bones[b];
            bone.parent = bone.parent < 0 ? n.origin : bone.parent + n.origin + 1;
            rig_.bones.push_back(bone);
            const std::string& own = inner.boneNames[b];
            rig_.boneNames.push_back(own.empty() ? own : Unique(prefix + own, boneTaken));
        }
        rest_ = CSkeleton(rig_.bones, BindFrame::World);
        rest_.Init();
        n.frame = rest_.Bones()[static_cast<std::size_t>(n.origin)].world;
        const auto boneOf = [&](std::int32_t b) { return b + n.origin + 1; };

        // Bound in the child's frame, its vertices are carried into the
        // rig's by the origin's rest frame; the bones' inverse binds then
        // undo the same.
        const auto vertexBase = static_cast<std::int32_t>(rig_.vertices.size());
        const auto triangleBase = static_cast<std::uint32_t>(rig_.triangles.size());
        Limit(rig_.vertices.size() + inner.vertices.size(), kMaxVertices, at,
              "vertices in the rig with these");
        Limit(rig_.triangles.size() + inner.triangles.size(), kMaxTriangles, at,
              "triangles in the rig with these");
        Limit(rig_.parts.size() + inner.parts.size(), kMaxParts, at, "parts in the rig with these");
        for (MeshVertex v : inner.vertices) {
            const Point2D p = TransformPoint(n.frame, {v.x, v.y});
            v.x = p.x;
            v.y = p.y;
            for (std::int32_t k = 0; k < v.influenceCount; ++k)
                v.boneIndex[k] = boneOf(v.boneIndex[k]);
            rig_.vertices.push_back(v);
        }
        for (MeshTriangle triangle : inner.triangles) {
            for (std::int32_t& v : triangle.v) v += vertexBase;
            rig_.triangles.push_back(triangle);
        }
        n.firstPart = static_cast<std::int32_t>(rig_.parts.size());
        const auto partTaken = [&](const std::string& s) { return partNames_.contains(s); };
        const bool shown = static_cast<int>(n.display) == slot.displayIndex;
        for (MeshPart part : inner.parts) {
            n.ownParts.push_back(part);
            part.name = Unique(name + "/" + part.name, partTaken);
            partNames_.insert(part.name);
            part.firstVertex += static_cast<std::uint32_t>(vertexBase);
            part.firstTriangle += triangleBase;
            if (part.bone >= 0) part.bone = boneOf(part.bone);
            // The slot's colour multiplies its child's, and its blend mode
            // is each child slot's.
            part.tint = TimesTint(slot.tint, part.tint);
            part.blend = slot.blend;
            part.hidden = part.hidden || !shown;
            rig_.parts.push_back(std::move(part));
            deformMaps_.push_back({});
        }
        Limit(rig_.ik.size() + inner.ik.size(), kMaxConstraints, at,
              "constraints in the rig with these");
        for (IkConstraint c : inner.ik) {
            c.name = Unique(prefix + c.name, [&](const std::string& s) {
                return std::any_of(rig_.ik.begin(), rig_.ik.end(),
                                   [&](const IkConstraint& e) { return e.name == s; });
            });
            for (int k = 0; k < c.count; ++k) c.bones[k] = boneOf(c.bones[k]);
            c.target = boneOf(c.target);
            rig_.ik.push_back(c);
        }

        // What it plays once shown: the display's actions, else its slot's,
        // else the armature's default (its defaultActions' last play of one
        // of its animations, or its first animation).
        const Where childAt = kArmatures.Element(index);
        const json& childArmature = armatures[index];
        n.first = inner.clips.empty() ? -1 : 0;
        if (const auto it = childArmature.find("defaultActions"); it != childArmature.end()) {
            n.first =
                LastPlayed(inner.clips, PlayedBy(*it, childAt.Member("defaultActions")), n.first);
        }
        std::vector<std::string> actions;
        if (const auto it = display.find("actions"); it != display.end()) {
            actions = PlayedBy(*it, at.Member("actions"));
        } else if (const auto slots = armature_->find("slot"); slots != armature_->end()) {
            const json& own = (*slots)[n.slot];
            if (const auto list = own.find("actions"); list != own.end()) {
                actions = PlayedBy(*list, kArmatures.Element(chain_.back())
                                              .Member("slot")
                                              .Element(n.slot)
                                              .Member("actions"));
            }
        }
        n.first = LastPlayed(inner.clips, actions, n.first);
        n.rate = child.frameRate_;
        n.frames = child.clipFrames_;
        n.clips = std::move(inner.clips);
        nested_.push_back(std::move(n));
    }

    // A slot's parts, display by display, an armature's all of its own.
    std::vector<std::int32_t> PartsOf(std::size_t s) const {
        std::vector<std::int32_t> out;
        const Slot& slot = slots_[s];
        for (std::size_t d = 0; d < slot.parts.size(); ++d) {
            if (slot.parts[d] >= 0) out.push_back(slot.parts[d]);
            for (const Nested& n : nested_) {
                if (n.slot != s || n.display != d) continue;
                for (std::size_t k = 0; k < n.ownParts.size(); ++k) {
                    out.push_back(n.firstPart + static_cast<std::int32_t>(k));
                }
            }
        }
        return out;
    }

    // The first `q` of a segment's time along `curve`, as a curve of its
    // own from (0, 0) to (1, 1), and the progress it reaches there: the
    // Bezier cut at the u where x(u) = q, both ends scaled to the unit.
    static Curve FirstPart(const Curve& curve, double q, float& progress) {
        progress = CurveProgress(curve, q);
        if (curve.kind != CurveKind::Bezier) return curve;
        double low = 0.0, high = 1.0;
        const auto at = [](double p1, double p2, double u) {
            const double v = 1.0 - u;
            return 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u;
        };
        for (int i = 0; i < 100 && high - low > 1e-15; ++i) {
            const double u = 0.5 * (low + high);
            (at(curve.x1, curve.x2, u) < q ? low : high) = u;
        }
        const double u = 0.5 * (low + high);
        const double cx = at(curve.x1, curve.x2, u);
        const double cy = at(curve.y1, curve.y2, u);
        if (!(cx > 0.0) || std::fabs(cy) < 1e-12) return {};
        // de Casteljau: the first half's controls are u P1 and
        // (1 - u)^2 ... : the points u P1 and u P1 + u (P1 + u (P2 - P1) - u P1).
        const double ax = u * curve.x1, ay = u * curve.y1;
        const double mx = curve.x1 + u * (curve.x2 - curve.x1);
        const double my = curve.y1 + u * (curve.y2 - curve.y1);
        const double bx = ax + u * (mx - ax), by = ay + u * (my - ay);
        return {CurveKind::Bezier, static_cast<float>(std::clamp(ax / cx, 0.0, 1.0)),
                static_cast<float>(ay / cy), static_cast<float>(std::clamp(bx / cx, 0.0, 1.0)),
                static_cast<float>(by / cy)};
    }

    // A channel's value at `time` of its own clip.
    template <class K>
    static K ValueAt(const std::vector<K>& keys, double time) {
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            if (time < keys[i + 1].time) {
                if (time <= keys[i].time) return keys[i];
                const double q = (time - keys[i].time) / (keys[i + 1].time - keys[i].time);
                K key = Between(keys[i], keys[i + 1], CurveProgress(keys[i].curve, q));
                key.time = keys[i].time;
                return key;
            }
        }
        return keys.back();
    }

    // A key added after the others: one at the same moment replaces the
    // last, as a frame of no length does.
    template <class K>
    static void Append(std::vector<K>& out, K key) {
        if (!out.empty() && !(key.time > out.back().time)) {
            out.back() = std::move(key);
        } else {
            out.push_back(std::move(key));
        }
    }

    // A channel of `clip` played over [start, end) of the parent's clip on
    // its own clock from `start`: pass after pass where it loops, else its
    // passes and then its last pose held; each pass's last key held to the
    // next pass, and the key whose segment `end` cuts cut there.
    // Where `exact` is false another clip starts at `end`: the pose there
    // is held from a moment before it (kHeldBefore), so that the new clip's
    // first key starts from it at `end` as the runtime jumps.
    static constexpr double kHeldBefore = 1e-4;
    template <class K>
    static void PlayedOver(const std::vector<K>& source, const Clip& clip, double start, double end,
                           std::vector<K>& out, bool exact) {
        const double d = clip.duration;
        const double passes =
            clip.loop ? std::numeric_limits<double>::infinity() : static_cast<double>(clip.plays);
        if (!(end > start) || d == 0.0) {
            K key = ValueAt(source, 0.0);
            key.time = static_cast<float>(start);
            key.curve = {CurveKind::Stepped};
            Append(out, std::move(key));
            return;
        }
        for (double p = 0.0; p < passes; p += 1.0) {
            const double base = start + d * p;
            if (!(base < end)) return;
            const bool last = p + 1.0 >= passes;
            if (source.front().time > 0.0f) {
                K hold = source.front();
                hold.time = static_cast<float>(base);
                hold.curve = {CurveKind::Stepped};
                Append(out, std::move(hold));
            }
            for (std::size_t i = 0; i < source.size(); ++i) {
                K key = source[i];
                const double t = base + key.time;
                if (exact && t == end) {
                    key.time = static_cast<float>(t);
                    key.curve = {CurveKind::Stepped};
                    Append(out, std::move(key));
                    return;
                }
                const double cutAt = exact ? end : end - kHeldBefore;
                if (!(t < cutAt)) {
                    CutBefore(source, i, base, cutAt, out);
                    return;
                }
                if (key.time >= d && !last) {
                    // The pass's end is the next pass's start: where the pose
                    // there is not the start's, it is held from a moment
                    // before, as at a restart.
                    if (!(source.front().time == 0.0f && Same(key, source.front()))) {
                        CutBefore(source, i, base, t - kHeldBefore, out);
                    }
                    break;
                }
                key.time = static_cast<float>(t);
                if (i + 1 == source.size()) key.curve = {CurveKind::Stepped};
                Append(out, std::move(key));
            }
        }
    }

    // The segment of the source's key i - 1, played from `base`, stopped at
    // `at` before key i: the key before cut to end there, and the pose
    // there held.
    template <class K>
    static void CutBefore(const std::vector<K>& source, std::size_t i, double base, double at,
                          std::vector<K>& out) {
        if (out.empty()) {
            // Cut before anything was played (a window that ends within a
            // moment of its start): the first key's pose, held.
            K held = source[i];
            held.time = static_cast<float>(at);
            held.curve = {CurveKind::Stepped};
            Append(out, std::move(held));
            return;
        }
        K& before = out.back();
        if (!(at > before.time)) {
            before.curve = {CurveKind::Stepped};
            return;
        }
        const double from = i == 0 ? 0.0 : source[i - 1].time;
        const double q = (at - base - from) / (source[i].time - from);
        float progress = 0.0f;
        if (i > 0) before.curve = FirstPart(source[i - 1].curve, q, progress);
        K cut = i == 0 ? before : Between(source[i - 1], source[i], progress);
        cut.time = static_cast<float>(at);
        cut.curve = {CurveKind::Stepped};
        Append(out, std::move(cut));
    }

    static bool Same(const Key& a, const Key& b) { return a.a == b.a && a.b == b.b; }
    static bool Same(const PartKey& a, const PartKey& b) {
        return a.tint == b.tint && a.image == b.image;
    }
    template <class K>
    static bool Same(const K& a, const K& b) {
        return std::equal(
            a.offsets.begin(), a.offsets.end(), b.offsets.begin(), b.offsets.end(),
            [](const Point2D& p, const Point2D& q) { return p.x == q.x && p.y == q.y; });
    }

    // One stretch of the parent's clip in which a child armature plays
    // one of its clips from the stretch's start.
    struct Stretch {
        double start;
        double end;
        std::ptrdiff_t clip;  // -1: none, its setup pose
    };

    // A play action: the animation, and the slot or bone it is aimed at
    // ("" where it names none).
    struct PlayAction {
        std::string name;
        std::string slot;
        std::string bone;
    };

    // The play actions of a frame ("action" or "actions"; "events" and
    // "sound" play nothing), aimed where they say or at `slot` and `bone`.
    static std::vector<PlayAction> FrameActions(const json& frame, const Where& at,
                                                const std::string& slot, const std::string& bone) {
        std::vector<PlayAction> out;
        for (const char* key : {"action", "actions"}) {
            const auto it = frame.find(key);
            if (it == frame.end() || it->is_null()) continue;
            const Where here = at.Member(key);
            if (it->is_string()) {
                out.push_back({it->get<std::string>(), slot, bone});
                continue;
            }
            const json& list = Array(*it, here);
            const std::vector<std::string> names = PlayedBy(list, here);
            std::size_t next = 0;
            for (std::size_t i = 0; i < list.size() && next < names.size(); ++i) {
                // PlayedBy keeps the list's order: match each name to its action.
                if (PlayedBy(json::array({list[i]}), here.Element(i)).empty()) continue;
                const Where actionAt = here.Element(i);
                PlayAction action{names[next++], slot, bone};
                if (list[i].contains("slot")) {
                    action.slot = StringField(list[i], actionAt, "slot", "the name of a slot");
                    action.bone.clear();
                }
                if (list[i].contains("bone")) {
                    action.bone = StringField(list[i], actionAt, "bone", "the name of a bone");
                    if (!list[i].contains("slot")) action.slot.clear();
                }
                out.push_back(std::move(action));
            }
        }
        return out;
    }

    // Each frame's play actions in the animation, with the frame's start
    // in seconds: its own frames' ("frame"), and its slots' display frames'
    // (aimed at their slot).
    std::vector<std::pair<double, PlayAction>> AnimationActions(const json& animation,
                                                                const Where& at) {
        std::vector<std::pair<double, PlayAction>> out;
        const auto walk = [&](const json& frames, const Where& framesAt, const std::string& slot,
                              const std::string& bone) {
            if (!frames.is_array()) return;
            std::int64_t start = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const Where here = framesAt.Element(i);
                const json& frame = Object(frames[i], here);
                for (PlayAction& action : FrameActions(frame, here, slot, bone)) {
                    out.push_back({static_cast<double>(start) / frameRate_, std::move(action)});
                }
                start += frame.contains("duration")
                             ? Integer(frame["duration"], here.Member("duration"), 0, 1 << 30,
                                       "a count of frames")
                             : 1;
            }
        };
        if (const auto it = animation.find("frame"); it != animation.end()) {
            walk(*it, at.Member("frame"), "", "");
            // Aimed at no slot or bone, an action plays another animation of
            // this armature: a clip here plays alone.
            for (const auto& [time, action] : out) {
                if (!action.slot.empty() || !action.bone.empty()) continue;
                Warn(at.Member("frame"), "an action that plays the armature's animation " +
                                             Quoted(action.name) + " is not imported");
                break;
            }
        }
        if (const auto it = animation.find("slot"); it != animation.end() && it->is_array()) {
            for (std::size_t i = 0; i < it->size(); ++i) {
                const json& timeline = (*it)[i];
                if (!timeline.is_object() || !timeline.contains("name")) continue;
                const std::string& name = timeline["name"].is_string()
                                              ? timeline["name"].get_ref<const std::string&>()
                                              : std::string();
                const auto s = std::find_if(slots_.begin(), slots_.end(),
                                            [&](const Slot& e) { return e.name == name; });
                if (s == slots_.end()) continue;
                const char* key = timeline.contains("displayFrame") ? "displayFrame" : "frame";
                if (const auto frames = timeline.find(key); frames != timeline.end()) {
                    walk(*frames, at.Member("slot").Element(i).Member(key), s->name,
                         rig_.boneNames[static_cast<std::size_t>(s->bone)]);
                }
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    // The stretches of `clip` in which the slot shows the armature, each
    // cut where an action plays another of its animations.
    std::vector<Stretch> Stretches(const Nested& n, const Clip& clip,
                                   const std::vector<std::pair<double, PlayAction>>& actions) {
        const Slot& slot = slots_[n.slot];
        std::vector<std::pair<double, bool>> shown;  // from each time on
        if (const auto keys = slotShown_.find(n.slot); keys == slotShown_.end()) {
            shown.push_back({0.0, slot.displayIndex == static_cast<int>(n.display)});
        } else {
            for (const PartKey& key : keys->second) {
                shown.push_back({key.time, key.image == static_cast<std::int32_t>(n.display)});
            }
        }
        const auto clipNamed = [&](const std::string& name) {
            for (std::size_t c = 0; c < n.clips.size(); ++c) {
                if (n.clips[c].name == name) return static_cast<std::ptrdiff_t>(c);
            }
            return std::ptrdiff_t{-1};
        };
        const std::ptrdiff_t named = clipNamed(clip.name);
        const std::string& boneName = rig_.boneNames[static_cast<std::size_t>(slot.bone)];
        std::vector<Stretch> stretches;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (!shown[i].second || (i > 0 && shown[i - 1].second)) continue;
            std::size_t j = i + 1;
            while (j < shown.size() && shown[j].second) ++j;
            const double start = i == 0 ? 0.0 : shown[i].first;
            const double end = j < shown.size() ? shown[j].first : clip.duration;
            stretches.push_back({start, end, start == 0.0 && named >= 0 ? named : n.first});
            // An action aimed at the slot, or at its bone, plays the
            // animation it names from its frame on, where there is one.
            for (const auto& [time, action] : actions) {
                const bool aimed =
                    action.slot.empty() ? action.bone == boneName : action.slot == slot.name;
                const std::ptrdiff_t c = clipNamed(action.name);
                if (!aimed || c < 0 || time < start || !(time < end || time == start)) continue;
                Stretch& last = stretches.back();
                if (time == last.start) {
                    last.clip = c;
                } else {
                    last.end = time;
                    stretches.push_back({time, end, c});
                }
            }
        }
        return stretches;
    }

    // How many passes of the parent's looping clip make one period of
    // every child that loops through it on its own clock, shown
    // throughout: the least common multiple of the lengths, in frames of
    // both rates; 1 where that is more than kMostPasses, or where a child
    // does not run so.
    static constexpr std::int64_t kMostPasses = 16;
    std::int64_t PassesForChildren(const std::vector<Nested>& nested,
                                   const std::vector<std::vector<Stretch>>& stretches,
                                   std::int64_t frames, const Clip& clip) const {
        if (!clip.loop || frames <= 0) return 1;
        std::int64_t passes = 1;
        for (std::size_t i = 0; i < nested.size(); ++i) {
            const std::vector<Stretch>& s = stretches[i];
            if (s.empty() || s.size() > 1 || s[0].clip < 0) continue;
            const std::size_t c = static_cast<std::size_t>(s[0].clip);
            const Clip& child = nested[i].clips[c];
            const std::int64_t childFrames = nested[i].frames[c];
            if (!child.loop || childFrames <= 0) return 1;
            const double rate = frameRate_;
            const double childRate = nested[i].rate;
            if (rate != std::floor(rate) || childRate != std::floor(childRate) || rate > 1e6 ||
                childRate > 1e6) {
                return 1;
            }
            // F_p / r_p x m = F_c / r_c x k, in units of 1 / (r_p r_c).
            const auto a = frames * static_cast<std::int64_t>(childRate);
            const auto b = childFrames * static_cast<std::int64_t>(rate);
            passes = std::lcm(passes, b / std::gcd(a, b));
            if (passes > kMostPasses) return 1;
        }
        if (static_cast<double>(passes) * clip.duration > kMaxClipSeconds) return 1;
        return passes;
    }

    // The parent's own keys played `passes` times over, so that its clip
    // lasts those passes.
    static void Repeat(Clip& clip, std::int64_t passes,
                       std::map<std::size_t, std::vector<PartKey>>& tints) {
        Clip once = clip;
        once.loop = true;
        const double end = clip.duration * static_cast<double>(passes);
        for (Timeline& t : clip.timelines) {
            const std::vector<Key> keys = std::move(t.keys);
            t.keys.clear();
            PlayedOver(keys, once, 0.0, end, t.keys, true);
        }
        for (PartTimeline& t : clip.parts) {
            const std::vector<PartKey> keys = std::move(t.keys);
            t.keys.clear();
            if (t.channel != PartChannel::Deform) {
                PlayedOver(keys, once, 0.0, end, t.keys, true);
                continue;
            }
            const std::size_t count = t.offsets.size() / keys.size();
            std::vector<DeformFrame> frames;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                frames.push_back({keys[i].time, keys[i].curve,
                                  std::vector<Point2D>(t.offsets.begin() + i * count,
                                                       t.offsets.begin() + (i + 1) * count)});
            }
            std::vector<DeformFrame> played;
            PlayedOver(frames, once, 0.0, end, played, true);
            t.offsets.clear();
            for (DeformFrame& frame : played) {
                t.keys.push_back({frame.time, 0, -1, frame.curve});
                t.offsets.insert(t.offsets.end(), frame.offsets.begin(), frame.offsets.end());
            }
        }
        for (auto& [slot, keys] : tints) {
            const std::vector<PartKey> own = std::move(keys);
            keys.clear();
            PlayedOver(own, once, 0.0, end, keys, true);
        }
        if (!clip.drawOrder.empty()) {
            const std::vector<DrawOrderKey> order = std::move(clip.drawOrder);
            clip.drawOrder.clear();
            for (std::int64_t p = 0; p < passes; ++p) {
                for (const DrawOrderKey& key : order) {
                    const double time = clip.duration * static_cast<double>(p) + key.time;
                    if (p + 1 < passes && key.time >= clip.duration) continue;
                    if (!clip.drawOrder.empty() &&
                        !(static_cast<float>(time) > clip.drawOrder.back().time)) {
                        clip.drawOrder.back().parts = key.parts;
                        continue;
                    }
                    clip.drawOrder.push_back({static_cast<float>(time), key.parts});
                }
            }
        }
        clip.duration = static_cast<float>(end);
    }

    // The child armatures' clips in the parent's clip `clip`, of `frames`
    // frames. The runtime gives a child armature a clock of its own: it
    // starts its animation when its slot shows it (the one of the parent's
    // animation's name where it has one and is shown as that starts, else
    // its actions' or its default), plays another where an action of the
    // parent's frames says, and plays each through its own passes whatever
    // the parent's clip does, until the slot shows another display. Where
    // that clock and the parent's loop meet again after a few passes, the
    // clip lasts those passes, so that every pass is the runtime's.
    std::int64_t PlayNested(const json& animation, const Where& at, std::int64_t frames,
                            Clip& clip) {
        if (nested_.empty()) return 1;
        const std::vector<std::pair<double, PlayAction>> actions = AnimationActions(animation, at);
        std::vector<std::vector<Stretch>> stretches;
        for (const Nested& n : nested_) stretches.push_back(Stretches(n, clip, actions));
        const std::int64_t passes = PassesForChildren(nested_, stretches, frames, clip);
        if (passes > 1) {
            Repeat(clip, passes, slotTints_);
            for (std::vector<Stretch>& s : stretches) {
                if (!s.empty()) s.back().end = clip.duration;
            }
        }
        for (std::size_t i = 0; i < nested_.size(); ++i) {
            PlayNested(nested_[i], stretches[i], clip);
        }
        PlayNestedOrders(stretches, clip);
        slotShown_.clear();
        slotTints_.clear();
        return passes;
    }

    void PlayNested(Nested& n, const std::vector<Stretch>& stretches, Clip& clip) {
        // Each stretch's keys, and whether the next starts where it ends (a
        // restart: the old pose held to that moment).
        const auto joined = [&](std::size_t i) {
            return i + 1 < stretches.size() && stretches[i + 1].start == stretches[i].end;
        };
        const auto bone = [&](std::int32_t b) { return b + n.origin + 1; };
        // Bones: each channel any stretch's clip keys, at rest where a
        // stretch's clip does not key it.
        std::vector<std::pair<std::int32_t, Channel>> channels;
        for (const Stretch& s : stretches) {
            if (s.clip < 0) continue;
            for (const Timeline& t : n.clips[static_cast<std::size_t>(s.clip)].timelines) {
                if (t.channel == Channel::IkMix) continue;
                if (std::find(channels.begin(), channels.end(), std::pair{t.bone, t.channel}) ==
                    channels.end()) {
                    channels.push_back({t.bone, t.channel});
                }
            }
        }
        for (const auto& [b, channel] : channels) {
            Timeline merged{bone(b), channel, {}};
            for (std::size_t i = 0; i < stretches.size(); ++i) {
                const Stretch& s = stretches[i];
                const Clip* played =
                    s.clip < 0 ? nullptr : &n.clips[static_cast<std::size_t>(s.clip)];
                const Timeline* own = nullptr;
                if (played != nullptr) {
                    for (const Timeline& t : played->timelines) {
                        if (t.bone == b && t.channel == channel) own = &t;
                    }
                }
                if (own == nullptr) {
                    const float rest = channel == Channel::Scale ? 1.0f : 0.0f;
                    Append(merged.keys,
                           Key{static_cast<float>(s.start), rest, rest, {CurveKind::Stepped}});
                    continue;
                }
                PlayedOver(own->keys, *played, s.start, s.end, merged.keys, !joined(i));
            }
            if (!merged.keys.empty()) clip.timelines.push_back(std::move(merged));
        }
        PlayNestedParts(n, stretches, clip);
    }

    // The clip a child plays at `time` of its parent's clip, and the time
    // in it; none where its slot does not show it.
    static const Clip* ChildAt(const Nested& n, const std::vector<Stretch>& stretches, double time,
                               double& local) {
        for (const Stretch& s : stretches) {
            if (s.clip < 0 || time < s.start || !(time < s.end || time == s.start)) continue;
            const Clip& c = n.clips[static_cast<std::size_t>(s.clip)];
            local = time - s.start;
            const double d = c.duration;
            if (d > 0.0) {
                const bool held = !c.loop && local >= d * static_cast<double>(c.plays);
                local = held ? d : std::fmod(local, d);
            }
            return &c;
        }
        return nullptr;
    }

    // The order a clip's draw-order keys give at `time` (before the first,
    // the first's), or the parts' own, 0 to count - 1.
    static std::vector<std::int32_t> OrderAt(const std::vector<DrawOrderKey>& keys, double time,
                                             std::size_t count) {
        if (keys.empty()) {
            std::vector<std::int32_t> own(count);
            for (std::size_t i = 0; i < count; ++i) own[i] = static_cast<std::int32_t>(i);
            return own;
        }
        std::size_t k = 0;
        while (k + 1 < keys.size() && !(time < keys[k + 1].time)) ++k;
        return keys[k].parts;
    }

    // The children's draw orders in the parent's: the parent's order at
    // each moment either changes, each child's parts in the places its
    // parts hold there, in the order the child gives them then.
    void PlayNestedOrders(const std::vector<std::vector<Stretch>>& stretches, Clip& clip) {
        std::vector<double> times{0.0};
        bool any = false;
        for (std::size_t i = 0; i < nested_.size(); ++i) {
            for (const Stretch& s : stretches[i]) {
                if (s.clip < 0) continue;
                const Clip& c = nested_[i].clips[static_cast<std::size_t>(s.clip)];
                if (c.drawOrder.empty()) continue;
                any = true;
                times.push_back(s.start);
                if (s.end < clip.duration) times.push_back(s.end);
                const double passes =
                    c.loop ? std::numeric_limits<double>::infinity() : static_cast<double>(c.plays);
                for (double p = 0.0; p < passes; p += 1.0) {
                    const double base = s.start + c.duration * p;
                    if (!(base < s.end)) break;
                    for (const DrawOrderKey& key : c.drawOrder) {
                        if (base + key.time < s.end) times.push_back(base + key.time);
                    }
                    if (c.duration == 0.0) break;
                }
            }
        }
        if (!any) return;
        for (const DrawOrderKey& key : clip.drawOrder) times.push_back(key.time);
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        std::vector<DrawOrderKey> out;
        for (const double time : times) {
            std::vector<std::int32_t> order = OrderAt(clip.drawOrder, time, rig_.parts.size());
            for (std::size_t i = 0; i < nested_.size(); ++i) {
                const Nested& n = nested_[i];
                double local = 0.0;
                const Clip* c = ChildAt(n, stretches[i], time, local);
                const std::vector<std::int32_t> own =
                    OrderAt(c != nullptr ? c->drawOrder : std::vector<DrawOrderKey>{}, local,
                            n.ownParts.size());
                const auto count = static_cast<std::int32_t>(n.ownParts.size());
                std::size_t next = 0;
                for (std::int32_t& part : order) {
                    if (part >= n.firstPart && part < n.firstPart + count) {
                        part = n.firstPart + own[next++];
                    }
                }
            }
            const auto at = static_cast<float>(time);
            if (!out.empty() && out.back().parts == order) continue;
            if (!out.empty() && !(at > out.back().time)) {
                out.back().parts = std::move(order);
                continue;
            }
            out.push_back({at, std::move(order)});
        }
        clip.drawOrder = std::move(out);
    }

    // The child's parts in the parent's clip: each shows its own image
    // where the slot shows the armature and none elsewhere; its tint is
    // the slot's colour times its own; its deforms are carried into the
    // rig's frame by the origin's.
    void PlayNestedParts(Nested& n, const std::vector<Stretch>& stretches, Clip& clip) {
        const Slot& slot = slots_[n.slot];
        const double duration = clip.duration;
        const auto joined = [&](std::size_t i) {
            return i + 1 < stretches.size() && stretches[i + 1].start == stretches[i].end;
        };
        // Whether the slot shows the armature at some moments only.
        bool switched = slot.displayIndex != static_cast<int>(n.display) || stretches.empty() ||
                        stretches.front().start > 0.0 || stretches.back().end < duration;
        for (std::size_t i = 0; i + 1 < stretches.size(); ++i) switched |= !joined(i);
        const auto own = [&](const Clip* played, std::size_t part,
                             PartChannel channel) -> const PartTimeline* {
            if (played == nullptr) return nullptr;
            for (const PartTimeline& t : played->parts) {
                if (t.part == static_cast<std::int32_t>(part) && t.channel == channel) return &t;
            }
            return nullptr;
        };
        const auto played = [&](const Stretch& s) {
            return s.clip < 0 ? nullptr : &n.clips[static_cast<std::size_t>(s.clip)];
        };
        const auto slotTints = slotTints_.find(n.slot);
        for (std::size_t k = 0; k < n.ownParts.size(); ++k) {
            const std::int32_t part = n.firstPart + static_cast<std::int32_t>(k);
            const MeshPart& mine = n.ownParts[k];
            // Image: the child's own where shown, none elsewhere.
            bool keysImage = switched;
            for (const Stretch& s : stretches) {
                keysImage |= own(played(s), k, PartChannel::Image) != nullptr;
            }
            if (keysImage) {
                PartTimeline merged{part, PartChannel::Image, {}, {}};
                const PartKey none{0.0f, 0, -1, {}};
                if (stretches.empty() || stretches.front().start > 0.0) merged.keys.push_back(none);
                for (std::size_t i = 0; i < stretches.size(); ++i) {
                    const Stretch& s = stretches[i];
                    if (const PartTimeline* t = own(played(s), k, PartChannel::Image)) {
                        PlayedOver(t->keys, *played(s), s.start, s.end, merged.keys, !joined(i));
                    } else {
                        Append(
                            merged.keys,
                            PartKey{
                                static_cast<float>(s.start), 0, mine.hidden ? -1 : mine.image, {}});
                    }
                    if (s.end < duration && !joined(i)) {
                        Append(merged.keys, PartKey{static_cast<float>(s.end), 0, -1, {}});
                    }
                }
                clip.parts.push_back(std::move(merged));
            }
            // Tint: the slot's colour, keyed or not, times the child's.
            std::vector<PartKey> child;
            bool keysTint = false;
            for (std::size_t i = 0; i < stretches.size(); ++i) {
                const Stretch& s = stretches[i];
                if (const PartTimeline* t = own(played(s), k, PartChannel::Tint)) {
                    keysTint = true;
                    PlayedOver(t->keys, *played(s), s.start, s.end, child, !joined(i));
                } else {
                    Append(
                        child,
                        PartKey{static_cast<float>(s.start), mine.tint, -1, {CurveKind::Stepped}});
                }
            }
            if (!keysTint) child = {PartKey{0.0f, mine.tint, -1, {}}};
            const std::vector<PartKey> parent =
                slotTints != slotTints_.end() ? slotTints->second
                                              : std::vector<PartKey>{{0.0f, slot.tint, -1, {}}};
            if (keysTint || slotTints != slotTints_.end()) {
                PartTimeline merged{part, PartChannel::Tint, {}, {}};
                if (!keysTint || parent.size() == 1) {
                    // One side keyed: its keys and curves, times the other's
                    // one colour.
                    const std::vector<PartKey>& keyed = keysTint ? child : parent;
                    const std::uint32_t other = keysTint ? parent.front().tint : mine.tint;
                    for (PartKey key : keyed) {
                        key.tint = TimesTint(key.tint, other);
                        merged.keys.push_back(key);
                    }
                } else {
                    // Both keyed: the product at every key of either,
                    // straight between.
                    std::vector<float> times;
                    for (const PartKey& key : parent) times.push_back(key.time);
                    for (const PartKey& key : child) times.push_back(key.time);
                    std::sort(times.begin(), times.end());
                    times.erase(std::unique(times.begin(), times.end()), times.end());
                    for (const float time : times) {
                        merged.keys.push_back(
                            {time,
                             TimesTint(ValueAt(parent, time).tint, ValueAt(child, time).tint),
                             -1,
                             {}});
                    }
                }
                clip.parts.push_back(std::move(merged));
            }
            // Deform: the child's offsets, in the rig's frame.
            bool keysDeform = false;
            for (const Stretch& s : stretches) {
                keysDeform |= own(played(s), k, PartChannel::Deform) != nullptr;
            }
            if (!keysDeform) continue;
            const std::size_t count = mine.uv.size();
            std::vector<DeformFrame> frames;
            for (std::size_t i = 0; i < stretches.size(); ++i) {
                const Stretch& s = stretches[i];
                const PartTimeline* t = own(played(s), k, PartChannel::Deform);
                if (t == nullptr) {
                    Append(frames, DeformFrame{static_cast<float>(s.start),
                                               {CurveKind::Stepped},
                                               std::vector<Point2D>(count, Point2D{0.0f, 0.0f})});
                    continue;
                }
                std::vector<DeformFrame> source;
                for (std::size_t i = 0; i < t->keys.size(); ++i) {
                    const Matrix2D& m = n.frame;
                    DeformFrame frame{t->keys[i].time, t->keys[i].curve, {}};
                    for (std::size_t v = 0; v < count; ++v) {
                        const Point2D o = t->offsets[i * count + v];
                        frame.offsets.push_back(
                            {m.m00 * o.x + m.m01 * o.y, m.m10 * o.x + m.m11 * o.y});
                    }
                    source.push_back(std::move(frame));
                }
                PlayedOver(source, *played(s), s.start, s.end, frames, !joined(i));
            }
            PartTimeline merged{part, PartChannel::Deform, {}, {}};
            for (DeformFrame& frame : frames) {
                merged.keys.push_back({frame.time, 0, -1, frame.curve});
                merged.offsets.insert(merged.offsets.end(), frame.offsets.begin(),
                                      frame.offsets.end());
            }
            clip.parts.push_back(std::move(merged));
        }
    }

    void LoadAtlas() {
        if (!atlas_.path.empty()) return;  // read by the armature this one is shown in
        std::string file = options_.atlas.empty() ? AtlasBeside(path_) : options_.atlas;
        if (file.empty()) {
            throw Failure{path_ +
                          ": the slots show pictures, but there is no atlas beside the file "
                          "(NAME_tex.json for NAME_ske.json); name one with --atlas"};
        }
        atlas_ = ReadAtlas(file, rig_, inputs_, source_, load_);
    }

    // The mesh a display's "share" names: a mesh display of that name in
    // the skin its "skin" names (the default where it names none), its own
    // slot's looked at first and then every slot's in the skin's order.
    const json* SharedMesh(const Slot& slot, const json& display, const Where& at) {
        const std::string& wanted =
            StringField(display, at, "share", "the name of a mesh of the skin");
        std::string skinName = "default";
        if (const auto it = display.find("skin"); it != display.end() && !it->is_null()) {
            if (!it->is_string()) Expected(at.Member("skin"), "the name of a skin", *it);
            if (!it->get_ref<const std::string&>().empty()) skinName = it->get<std::string>();
        }
        const auto isMesh = [&](const json& d) {
            if (!d.is_object() || d.contains("share")) return false;
            const auto name = d.find("name");
            const auto type = d.find("type");
            return name != d.end() && *name == wanted && type != d.end() && type->is_string() &&
                   Lowered(type->get<std::string>()) == "mesh";
        };
        if (skins_ != nullptr) {
            for (const json& skin : *skins_) {
                if (!skin.is_object()) continue;
                std::string own = skin.value("name", std::string{});
                if (own.empty()) own = "default";
                if (own != skinName || !skin.contains("slot") || !skin["slot"].is_array()) continue;
                for (const bool ownSlot : {true, false}) {
                    for (const json& entry : skin["slot"]) {
                        if (!entry.is_object() || !entry.contains("display") ||
                            !entry["display"].is_array())
                            continue;
                        if ((entry.value("name", std::string{}) == slot.name) != ownSlot) continue;
                        for (const json& d : entry["display"]) {
                            if (!isMesh(d)) continue;
                            if (ownSlot) sharedInSlot_.insert(slot.name + '\n' + wanted);
                            return &d;
                        }
                    }
                }
            }
        }
        Throw(at.Member("share"), Found(display["share"]) +
                                      " is not the name of a mesh of the skin " + Quoted(skinName));
    }

    bool HasTexture(const json& display) const {
        const auto it = display.find(display.contains("path") ? "path" : "name");
        if (it == display.end() || !it->is_string()) return false;
        return std::any_of(atlas_.textures.begin(), atlas_.textures.end(),
                           [&](const SubTexture& t) { return t.name == *it; });
    }

    const SubTexture& Texture(const json& display, const Where& at) {
        const char* key = display.contains("path") ? "path" : "name";
        const std::string& name = StringField(display, at, key, "the name of a sub-texture");
        for (const SubTexture& t : atlas_.textures) {
            if (t.name == name) return t;
        }
        Throw(at.Member(key),
              Found(display[key]) + " is not a sub-texture of the atlas " + atlas_.path);
    }

    // A part's vertex bound whole to `bone`, at `p` of the bone's display
    // frame (y down): where the bone's rest world frame puts it, which is
    // where DragonBones draws it at rest, y up.
    MeshVertex WholeVertex(std::int32_t bone, DbPoint p) const {
        const Matrix2D& world = rest_.Bones()[static_cast<std::size_t>(bone)].world;
        const Point2D at =
            TransformPoint(world, {static_cast<float>(p.x), static_cast<float>(-p.y)});
        MeshVertex v{};
        v.x = at.x;
        v.y = at.y;
        v.boneIndex[0] = bone;
        v.weight[0] = 1.0f;
        v.influenceCount = 1;
        return v;
    }

    // Where a texture coordinate of the upright picture lies on the stored
    // pixels: a picture stored turned a quarter clockwise has its top left
    // at the stored top right.
    static TexCoord Stored(const SubTexture& t, double u, double v) {
        return t.rotated ? TexCoord{static_cast<float>(1.0 - v), static_cast<float>(u)}
                         : TexCoord{static_cast<float>(u), static_cast<float>(v)};
    }

    std::int32_t AddDisplay(const Slot& slot, const json& display, const Where& at,
                            const std::string& name) {
        // The runtime reads a type's name in any case, and any other name
        // as an image's.
        std::string type = "image";
        bool named = true;  // a type of the runtime's own
        if (const auto it = display.find("type"); it != display.end()) {
            if (!it->is_string()) Expected(at.Member("type"), "a display type", *it);
            type = Lowered(it->get<std::string>());
            named =
                type == "image" || type == "mesh" || type == "armature" || type == "boundingbox";
            if (!named) type = "image";
        }
        if (type == "armature") {
            AddArmature(slot, display, at, name);
            return -1;
        }
        // A bounding box serves hit tests: the runtime draws nothing of it.
        if (type == "boundingbox") return -1;
        // A mesh that shares another's: the runtime takes that mesh's
        // vertices, texture coordinates, triangles and weights (their poses
        // at binding too), and keeps the display's own name, picture and
        // transform.
        json shared;
        if (type == "mesh" && display.contains("share")) {
            shared = *SharedMesh(slot, display, at);
            for (const char* key : {"name", "path", "transform"}) {
                shared.erase(key);
                if (const auto it = display.find(key); it != display.end()) shared[key] = *it;
            }
            return AddDisplay(slot, shared, at, name);
        }
        if (!named && !HasTexture(display)) {
            Warn(at, Found(display["type"]) +
                         " is no display type DragonBones knows; read as an image, as it reads "
                         "it, it names no sub-texture and shows nothing");
            return -1;
        }
        const SubTexture& texture = Texture(display, at);
        const DbTransform transform = ReadTransform(display, at);
        MeshPart part;
        part.name = name;
        part.image = 0;
        part.hasRegion = true;
        part.region = texture.region;
        part.tint = slot.tint;
        part.blend = slot.blend;
        part.bone = slot.bone;
        part.firstVertex = static_cast<std::uint32_t>(rig_.vertices.size());
        part.firstTriangle = static_cast<std::uint32_t>(rig_.triangles.size());
        DeformMap map;
        if (type == "image") {
            AddQuad(part, texture, transform, display, at);
        } else {
            map = AddMesh(part, texture, transform, display, at);
        }
        Limit(rig_.vertices.size(), kMaxVertices, at, "vertices in the rig with these");
        Limit(rig_.triangles.size(), kMaxTriangles, at, "triangles in the rig with these");
        Limit(rig_.parts.size() + 1, kMaxParts, at, "parts in the rig with this");
        rig_.parts.push_back(std::move(part));
        deformMaps_.push_back(map);
        return static_cast<std::int32_t>(rig_.parts.size() - 1);
    }

    // An image: its untrimmed frame centred on the pivot, the trimmed
    // pixels at their place in it, as two triangles.
    void AddQuad(MeshPart& part, const SubTexture& t, const DbTransform& transform,
                 const json& display, const Where& at) {
        double pivotX = 0.5;
        double pivotY = 0.5;
        if (const auto it = display.find("pivot"); it != display.end() && !it->is_null()) {
            const Where pivotAt = at.Member("pivot");
            const json& pivot = Object(*it, pivotAt);
            // Given, a pivot's missing coordinate is 0, as the runtime reads it.
            pivotX = OptionalNumber(pivot, pivotAt, "x", 0.0);
            pivotY = OptionalNumber(pivot, pivotAt, "y", 0.0);
        }
        const double left = -pivotX * t.frameWidth - t.frameX;
        const double top = -pivotY * t.frameHeight - t.frameY;
        const double right = left + t.width;
        const double bottom = top + t.height;
        const DbPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        const double us[4] = {0, 1, 1, 0};
        const double vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            rig_.vertices.push_back(WholeVertex(part.bone, Apply(transform, corners[k])));
            part.uv.push_back(Stored(t, us[k], vs[k]));
        }
        const auto first = static_cast<std::int32_t>(part.firstVertex);
        rig_.triangles.push_back({{first, first + 1, first + 2}});
        rig_.triangles.push_back({{first, first + 2, first + 3}});
        part.triangleCount = 2;
    }

    // A matrix [a, b, c, d, tx, ty] of `values` from `first`, y down.
    static DbTransformMatrix MatrixAt(const json& values, const Where& at, std::size_t first) {
        DbTransformMatrix m;
        double* const fields[] = {&m.a, &m.b, &m.c, &m.d, &m.tx, &m.ty};
        for (std::size_t k = 0; k < 6; ++k)
            *fields[k] = Float(values[first + k], at.Element(first + k));
        return m;
    }

    // A weighted mesh's vertices: each where the slot's pose puts it (the
    // armature's frame, y down), so where it lies at rest, y up; bound to
    // its bones by weight, the four heaviest kept where it has more (and
    // renormalised). DragonBones holds a vertex in each bone's frame as its
    // pose at binding (bonePose) had it, P_k^-1 p, and draws it at the sum of
    // w_k G_k P_k^-1 p; here each bone's inverse bind is its rest frame's,
    // W_k^-1, so the bone's share is bound at W_k P_k^-1 p. Where those
    // agree the vertex follows every pose as there; where they do not, it
    // is bound at their weighted mean, where DragonBones draws it at rest,
    // and the largest distance apart is said. `vertexMaps` gets each
    // vertex's offset map where a pose differs from the rest (else none).
    std::vector<MeshVertex> WeightedVertices(const json& display, const Where& at,
                                             DbTransformMatrix& slotPose,
                                             std::vector<std::array<double, 4>>& vertexMaps) {
        const Where verticesAt = at.Member("vertices");
        const json& vertices = Array(Require(display, at, "vertices"), verticesAt);
        const std::size_t count = vertices.size() / 2;
        if (const auto it = display.find("slotPose"); it != display.end()) {
            const Where poseAt = at.Member("slotPose");
            if (Array(*it, poseAt).size() != 6)
                Throw(poseAt, "a pose is 6 numbers, [a, b, c, d, tx, ty]");
            slotPose = MatrixAt(*it, poseAt, 0);
        }
        const auto bones = static_cast<std::int64_t>(rig_.bones.size() - shared_);
        const std::string aBone = "a bone (there are " + std::to_string(bones) + ")";
        // W_k P_k^-1 of each bone whose pose differs from its rest (y down).
        std::vector<std::optional<DbTransformMatrix>> moved(rig_.bones.size());
        bool rebind = false;
        if (const auto it = display.find("bonePose"); it != display.end()) {
            const Where poseAt = at.Member("bonePose");
            const json& poses = Array(*it, poseAt);
            if (poses.size() % 7 != 0)
                Throw(poseAt, "a bone's pose is 7 numbers, [bone, a, b, c, d, tx, ty]");
            for (std::size_t i = 0; i < poses.size(); i += 7) {
                const auto bone = static_cast<std::size_t>(
                    Integer(poses[i], poseAt.Element(i), 0, bones - 1, aBone.c_str()) + shared_);
                const DbTransformMatrix pose = MatrixAt(poses, poseAt, i + 1);
                const Matrix2D& w = rest_.Bones()[bone].world;
                // The rest world frame y down: the y flip on both sides.
                const double rest[6] = {w.m00, -w.m10, -w.m01, w.m11, w.m02, -w.m12};
                const double given[6] = {pose.a, pose.b, pose.c, pose.d, pose.tx, pose.ty};
                // Within the editor's rounding (four decimals) a pose is the rest.
                bool differs = false;
                for (int k = 0; k < 6; ++k)
                    differs |= std::fabs(rest[k] - given[k]) > 1e-3 * (1.0 + std::fabs(rest[k]));
                if (!differs) continue;
                if (!(pose.a * pose.d - pose.b * pose.c != 0.0)) {
                    Throw(poseAt.Element(i), "the pose of " + Quoted(rig_.boneNames[bone]) +
                                                 " flattens the plane (a d - b c is 0)");
                }
                const DbTransformMatrix restMatrix = {rest[0], rest[1], rest[2],
                                                      rest[3], rest[4], rest[5]};
                moved[bone] = Times(restMatrix, Inverse(pose));
                rebind = true;
            }
        }
        double worst = 0.0;  // the largest distance of a bone's share from its vertex's bind
        std::size_t worstVertex = 0;
        const Where weightsAt = at.Member("weights");
        const json& weights = Array(Require(display, at, "weights"), weightsAt);
        std::vector<MeshVertex> out;
        out.reserve(count);
        std::size_t next = 0;
        std::size_t cut = 0;  // vertices with more than four bones
        const auto number = [&](std::size_t i) -> const json& {
            if (i >= weights.size()) Throw(weightsAt, "ends before every vertex has its bones");
            return weights[i];
        };
        for (std::size_t v = 0; v < count; ++v) {
            const std::int64_t n = Integer(number(next), weightsAt.Element(next), 1, 1 << 20,
                                           "a count of bones, 1 or more");
            ++next;
            std::vector<std::pair<float, std::int32_t>> influences;
            for (std::int64_t k = 0; k < n; ++k) {
                const std::size_t at0 = next;
                const auto bone = static_cast<std::int32_t>(
                    Integer(number(at0), weightsAt.Element(at0), 0, bones - 1, aBone.c_str()) +
                    shared_);
                const float weight = Float(number(at0 + 1), weightsAt.Element(at0 + 1));
                if (weight < 0.0f)
                    Throw(weightsAt.Element(at0 + 1),
                          Found(weights[at0 + 1]) + " is negative; weights are 0 or more");
                influences.push_back({weight, bone});
                next += 2;
            }
            const std::vector<std::pair<float, std::int32_t>> listed =
                rebind ? influences : std::vector<std::pair<float, std::int32_t>>{};
            if (influences.size() > 4) {
                ++cut;
                std::stable_sort(influences.begin(), influences.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                influences.resize(4);
                double sum = 0.0;
                for (const auto& [weight, bone] : influences) sum += weight;
                if (sum > 0.0) {
                    for (auto& [weight, bone] : influences)
                        weight = static_cast<float>(weight / sum);
                }
            }
            const DbPoint p = {Float(vertices[2 * v], verticesAt.Element(2 * v)),
                               Float(vertices[2 * v + 1], verticesAt.Element(2 * v + 1))};
            MeshVertex vertex{};
            vertex.x = static_cast<float>(slotPose.a * p.x + slotPose.c * p.y + slotPose.tx);
            vertex.y = static_cast<float>(-(slotPose.b * p.x + slotPose.d * p.y + slotPose.ty));
            if (rebind) {
                const DbPoint q = {slotPose.a * p.x + slotPose.c * p.y + slotPose.tx,
                                   slotPose.b * p.x + slotPose.d * p.y + slotPose.ty};
                const auto share = [&](std::int32_t bone) {
                    return moved[static_cast<std::size_t>(bone)].value_or(DbTransformMatrix{});
                };
                // At rest DragonBones draws the vertex at sum w_k W_k P_k^-1 q,
                // every listed bone counted; here at sum of the kept weights
                // times the bind position.
                double kept = 0.0;
                for (const auto& [weight, bone] : influences) kept += weight;
                double bx = 0.0, by = 0.0;
                std::array<double, 4> l = {0.0, 0.0, 0.0, 0.0};
                for (const auto& [weight, bone] : listed) {
                    const DbTransformMatrix m = share(bone);
                    bx += weight * (m.a * q.x + m.c * q.y + m.tx);
                    by += weight * (m.b * q.x + m.d * q.y + m.ty);
                    l[0] += weight * m.a;
                    l[1] += weight * m.c;
                    l[2] += weight * m.b;
                    l[3] += weight * m.d;
                }
                if (kept > 0.0) {
                    bx /= kept;
                    by /= kept;
                    for (double& e : l) e /= kept;
                } else {
                    bx = q.x;
                    by = q.y;
                    l = {1.0, 0.0, 0.0, 1.0};
                }
                for (const auto& [weight, bone] : listed) {
                    if (!(weight > 0.0f)) continue;
                    const DbTransformMatrix m = share(bone);
                    const double off = std::hypot(m.a * q.x + m.c * q.y + m.tx - bx,
                                                  m.b * q.x + m.d * q.y + m.ty - by);
                    if (off > worst) {
                        worst = off;
                        worstVertex = v;
                    }
                }
                vertex.x = static_cast<float>(bx);
                vertex.y = static_cast<float>(-by);
                // An offset d of the display moves the vertex by F L S d.
                vertexMaps.push_back({l[0] * slotPose.a + l[1] * slotPose.b,
                                      l[0] * slotPose.c + l[1] * slotPose.d,
                                      -(l[2] * slotPose.a + l[3] * slotPose.b),
                                      -(l[2] * slotPose.c + l[3] * slotPose.d)});
                bool finite = std::isfinite(vertex.x) && std::isfinite(vertex.y);
                for (const double e : vertexMaps.back())
                    finite &= std::isfinite(static_cast<float>(e));
                if (!finite) {
                    Throw(at.Member("bonePose"), "the bones' poses put vertex " +
                                                     std::to_string(v) +
                                                     " beyond a float's range (about 3.4e38)");
                }
            }
            for (std::size_t k = 0; k < influences.size(); ++k) {
                vertex.boneIndex[k] = influences[k].second;
                vertex.weight[k] = influences[k].first;
            }
            vertex.influenceCount = static_cast<std::int32_t>(influences.size());
            out.push_back(vertex);
        }
        if (next != weights.size())
            Throw(weightsAt,
                  std::to_string(weights.size() - next) + " numbers past the last vertex's bones");
        if (worst > 1e-3) {
            std::ostringstream what;
            what << "the bones' poses at binding put their shares of vertex " << worstVertex
                 << " up to " << worst
                 << " apart: bound where DragonBones draws it at rest, it strays up to that far "
                    "(scaled by the bones) as a pose moves those bones apart";
            Warn(at.Member("bonePose"), what.str());
        }
        if (cut > 0) {
            Warn(weightsAt, std::to_string(cut) +
                                " vertices have more than four bones; each keeps its four "
                                "heaviest, their weights rescaled to sum to 1");
        }
        return out;
    }

    // A mesh: its vertices in the display's frame, its texture coordinates
    // across the sub-texture's upright picture, its triangles; and how its
    // vertices' offsets move their bind positions.
    DeformMap AddMesh(MeshPart& part, const SubTexture& t, const DbTransform& transform,
                      const json& display, const Where& at) {
        const bool weighted = display.contains("weights");
        std::vector<MeshVertex> bound;
        DeformMap map{true, 1.0, 0.0, 0.0, 1.0, {}};
        if (weighted) {
            // (px, -py), p = slotPose v.
            DbTransformMatrix slotPose;
            std::vector<std::array<double, 4>> vertexMaps;
            bound = WeightedVertices(display, at, slotPose, vertexMaps);
            part.bone = -1;
            map = {true, slotPose.a, slotPose.c, -slotPose.b, -slotPose.d, std::move(vertexMaps)};
        } else {
            // W (qx, -qy), q = the display's transform of v.
            const Matrix2D& w = rest_.Bones()[static_cast<std::size_t>(part.bone)].world;
            const double r = transform.skY * kToRadians;
            const double k = transform.skX * kToRadians;
            const double da = transform.scX * std::cos(r), db = transform.scX * std::sin(r);
            const double dc = -transform.scY * std::sin(k), dd = transform.scY * std::cos(k);
            map = {true,
                   w.m00 * da - w.m01 * db,
                   w.m00 * dc - w.m01 * dd,
                   w.m10 * da - w.m11 * db,
                   w.m10 * dc - w.m11 * dd,
                   {}};
        }
        const Where verticesAt = at.Member("vertices");
        const json& vertices = Array(Require(display, at, "vertices"), verticesAt);
        if (vertices.size() % 2 != 0)
            Throw(verticesAt, "an odd count of numbers; they go x, y, x, y, ...");
        const std::size_t count = vertices.size() / 2;
        Limit(rig_.vertices.size() + count, kMaxVertices, verticesAt,
              "vertices in the rig with these");
        const Where uvsAt = at.Member("uvs");
        const json& uvs = Array(Require(display, at, "uvs"), uvsAt);
        if (uvs.size() != vertices.size()) {
            Throw(uvsAt, std::to_string(uvs.size()) + " numbers for " + std::to_string(count) +
                             " vertices; a vertex has two");
        }
        for (std::size_t k = 0; k < count; ++k) {
            const DbPoint p = {Float(vertices[2 * k], verticesAt.Element(2 * k)),
                               Float(vertices[2 * k + 1], verticesAt.Element(2 * k + 1))};
            double uv[2];
            for (int c = 0; c < 2; ++c) {
                uv[c] = Float(uvs[2 * k + c], uvsAt.Element(2 * k + c));
                if (!(uv[c] >= 0.0 && uv[c] <= 1.0)) {
                    Throw(uvsAt.Element(2 * k + c), Found(uvs[2 * k + c]) + " is outside 0 to 1");
                }
            }
            rig_.vertices.push_back(weighted ? bound[k]
                                             : WholeVertex(part.bone, Apply(transform, p)));
            part.uv.push_back(Stored(t, uv[0], uv[1]));
        }
        const Where trianglesAt = at.Member("triangles");
        const json& triangles = Array(Require(display, at, "triangles"), trianglesAt);
        if (triangles.size() % 3 != 0)
            Throw(trianglesAt, "a count of indices that is no multiple of 3");
        Limit(rig_.triangles.size() + triangles.size() / 3, kMaxTriangles, trianglesAt,
              "triangles in the rig with these");
        const std::string aVertex = "a vertex of the mesh (it has " + std::to_string(count) + ")";
        for (std::size_t i = 0; i < triangles.size(); i += 3) {
            MeshTriangle triangle{};
            for (std::size_t k = 0; k < 3; ++k) {
                triangle.v[k] = static_cast<std::int32_t>(
                    part.firstVertex + Integer(triangles[i + k], trianglesAt.Element(i + k), 0,
                                               static_cast<std::int64_t>(count) - 1,
                                               aVertex.c_str()));
            }
            rig_.triangles.push_back(triangle);
        }
        part.triangleCount = static_cast<std::uint32_t>(triangles.size() / 3);
        return map;
    }

    const std::string& path_;
    const DragonBonesOptions& options_;
    std::vector<std::string>& warnings_;
    std::vector<InputFile>& inputs_;
    const RigFileSource& source_;
    const RigLoadOptions& load_;
    Rig rig_;
    CSkeleton rest_;  // the rest pose, built once the bones are read
    std::vector<Slot> slots_;
    std::vector<DeformMap> deformMaps_;  // one per part
    std::unordered_set<std::string> partNames_;
    std::string skin_;  // the name of the skin imported
    Atlas atlas_;
    double frameRate_ = 24.0;
    std::map<double, std::vector<Curve>> sinePieces_;  // by strength, as SinePieces splits it
    std::size_t shared_ = 0;          // 1 where a root was added above the export's roots
    const json* top_ = nullptr;       // the file
    const json* armature_ = nullptr;  // the armature imported
    std::vector<std::size_t> chain_;  // it and the armatures it is shown inside, by index
    std::vector<Nested> nested_;
    std::vector<std::int64_t> clipFrames_;  // each clip's length in frames, its passes counted
    // The clip being read: each slot's display and colour keys, by slot.
    std::map<std::size_t, std::vector<PartKey>> slotShown_;
    std::map<std::size_t, std::vector<PartKey>> slotTints_;

    // The armature's skins while its displays are read, where a shared mesh
    // finds its mesh; and each mesh shared in its own slot, as "SLOT\nMESH".
    const json* skins_ = nullptr;
    std::unordered_set<std::string> sharedInSlot_;
};

}  // namespace

bool IsDragonBones(const json& document) {
    return document.is_object() && document.contains("armature");
}

RigLoad ImportDragonBones(const json& document, const std::string& path,
                          const DragonBonesOptions& options, const RigFileSource& source,
                          const RigLoadOptions& load) {
    RigLoad result;
    try {
        Importer importer(path, options, result, source, load);
        result.rig = importer.Import(document);
    } catch (const Fault& fault) {
        result.error = path + ": " + fault.path + ": " + fault.what;
    } catch (const Failure& failure) {
        result.error = failure.line;
    }
    if (!result.error.empty()) {
        result.rig.reset();
        result.warnings.clear();
        result.inputs.clear();
    }
    return result;
}

}  // namespace skm
