#include "viewer/app/Editor.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "skm/image/PngDecode.h"
#include "skm/import/OpenRig.h"
#include "skm/rig/RigFile.h"
#include "viewer/app/Application.h"
#include "viewer/app/BonePicking.h"
#include "viewer/app/Scene.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/engine/HGE.h"

namespace skm {

namespace {

namespace fs = std::filesystem;

// The steps undo keeps, oldest dropped first.
constexpr std::size_t kHistorySteps = 1000;
// A file added as a part's picture is read whole: no bigger than this.
constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;
// A press this near the selected bone's joint drags out a child.
constexpr float kOnTheJoint = 8.0f;

struct EditorSession {
    bool on = false;
    EditMode mode = EditMode::Setup;
    std::string file;        // saved to; empty while an import has no name yet
    std::string exportFile;  // the DragonBones export opened, never written
    Rig rig;                 // the rig as edited
    std::deque<Rig> undo;    // the rig before each step
    std::vector<Rig> redo;   // the rig after each step undone
    std::size_t savedDepth = 0;
    bool savedLost = false;  // the saved state is no longer in the history
    std::string message;
    bool asking = false;  // the panel asks: save, discard, go on
    bool ends = false;
    bool typing = false;
    bool newRig = false;  // started from nothing
    // A drag in Setup mode: what it does, and the rig as it was at the press.
    enum class Drag { None, Child, Move, Turn, Scale } drag = Drag::None;
    std::optional<Rig> dragFrom;
    float grabX = 0.0f;
    float grabY = 0.0f;
    float grabOffset = 0.0f;
    float grabDistance = 1.0f;
    float grabScaleX = 1.0f;
    // The panel's fields.
    char name[128] = {};
    int nameFor = -2;
    char imagePath[512] = {};
    float imageScale = 0.01f;  // world units a pixel
    char saveAs[512] = {};
};
EditorSession g_ed;

void Say(std::string message) { g_ed.message = std::move(message); }

// The step about to be made: the rig before it kept for undo, redo lost.
void Step(Rig before) {
    // A saved state among the steps undone is lost with them.
    if (g_ed.savedDepth > g_ed.undo.size()) g_ed.savedLost = true;
    g_ed.undo.push_back(std::move(before));
    g_ed.redo.clear();
    if (g_ed.undo.size() > kHistorySteps) {
        g_ed.undo.pop_front();
        if (g_ed.savedDepth == 0) {
            g_ed.savedLost = true;
        } else {
            --g_ed.savedDepth;
        }
    }
}

// Checks the rig as the loader checks a rig file: a change the loader
// would refuse (a name that clashes, a number out of range) is refused with
// its line.
bool AsTheLoaderHasIt(const Rig& rig, std::string& error) {
    const RigFileSource none = [](const RigFileRequest&) { return RigFileData{}; };
    RigLoadOptions options;
    options.decodeImages = false;
    const RigLoad load = LoadRigText(RigToJson(rig), "the rig", none, options);
    if (load.rig) return true;
    error = load.error;
    return false;
}

// Applies `change` to a copy of the rig; where the loader takes the result
// it becomes the rig, as one step, and the scene shows it.
template <typename Change>
bool Edit(Change&& change) {
    Rig edited = g_ed.rig;
    std::string error;
    if (!change(edited, error) || !AsTheLoaderHasIt(edited, error)) {
        Say(error);
        return false;
    }
    Step(std::move(g_ed.rig));
    g_ed.rig = std::move(edited);
    Say("");
    EditorRigChanged();
    return true;
}

int Selected() {
    return g_viewer.selected >= 0 &&
                   static_cast<std::size_t>(g_viewer.selected) < g_ed.rig.bones.size()
               ? g_viewer.selected
               : -1;
}

std::string UniqueBoneName(const Rig& rig, const std::string& stem) {
    for (int n = static_cast<int>(rig.bones.size());; ++n) {
        const std::string name = stem + std::to_string(n);
        if (FindBone(rig, name) < 0) return name;
    }
}

// A joint at `world` expressed as an offset from `parent`'s joint in its
// world frame at rest.
Point2D OffsetFrom(std::int32_t parent, Point2D world) {
    if (parent < 0) return world;
    return TransformPoint(AffineInverse(g_skeleton.Bones()[static_cast<std::size_t>(parent)].world),
                          world);
}

bool AddChild(int parent, Point2D at, std::string& error) {
    if (g_ed.rig.bones.size() >= kMaxBones) {
        error = "a rig has at most " + std::to_string(kMaxBones) + " bones";
        return false;
    }
    const Point2D offset = OffsetFrom(parent, at);
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) {
        error = "the bone's parent is scaled to nothing: a child cannot be placed in it";
        return false;
    }
    Rig& rig = g_ed.rig;
    BoneSetup bone{};
    bone.parent = parent;
    bone.x = offset.x;
    bone.y = offset.y;
    bone.angle = 0.0f;
    rig.bones.push_back(bone);
    rig.boneNames.resize(rig.bones.size() - 1);
    rig.boneNames.push_back(UniqueBoneName(rig, "bone"));
    return true;
}

// Bone `b` removed: its children keep their joints where they are at rest
// and pass to its parent, its vertices' weights and its parts to the
// parent too, and what else named it (tracks, constraints) goes with it.
bool DeleteBone(Rig& rig, int b, std::string& error) {
    if (b <= 0) {
        error = "the root bone cannot be deleted: a rig has one";
        return false;
    }
    const auto bi = static_cast<std::size_t>(b);
    const std::int32_t parent = rig.bones[bi].parent;
    const auto bones = g_skeleton.Bones();
    for (std::size_t i = bi + 1; i < rig.bones.size(); ++i) {
        if (rig.bones[i].parent != b) continue;
        const Point2D joint = {bones[i].joint.m02, bones[i].joint.m12};
        const Point2D offset = OffsetFrom(parent, joint);
        rig.bones[i].parent = parent;
        rig.bones[i].x = offset.x;
        rig.bones[i].y = offset.y;
        rig.bones[i].angle += rig.bones[bi].angle;
    }
    const auto renumber = [b, parent](std::int32_t& bone) {
        if (bone == b) bone = parent;
        if (bone > b) --bone;
    };
    rig.bones.erase(rig.bones.begin() + b);
    if (bi < rig.boneNames.size()) rig.boneNames.erase(rig.boneNames.begin() + b);
    for (BoneSetup& bone : rig.bones) renumber(bone.parent);
    for (MeshVertex& v : rig.vertices) {
        for (int k = 0; k < v.influenceCount; ++k) renumber(v.boneIndex[k]);
        // Two influences of one bone now: one, their weights summed.
        for (int k = 0; k < v.influenceCount; ++k) {
            for (int j = k + 1; j < v.influenceCount; ++j) {
                if (v.boneIndex[j] != v.boneIndex[k]) continue;
                v.weight[k] += v.weight[j];
                for (int m = j; m + 1 < v.influenceCount; ++m) {
                    v.boneIndex[m] = v.boneIndex[m + 1];
                    v.weight[m] = v.weight[m + 1];
                }
                --v.influenceCount;
                --j;
            }
        }
    }
    for (MeshPart& part : rig.parts) {
        if (part.bone >= 0) renumber(part.bone);
    }
    for (Clip& clip : rig.clips) {
        // A constraint's mix is keyed by the constraint, not by a bone.
        std::erase_if(clip.timelines, [b](const Timeline& track) {
            return track.channel != Channel::IkMix && track.bone == b;
        });
        for (Timeline& track : clip.timelines) {
            if (track.channel != Channel::IkMix && track.bone > b) --track.bone;
        }
    }
    std::erase_if(rig.ik, [b](const IkConstraint& c) {
        if (c.target == b) return true;
        for (int i = 0; i < c.count; ++i) {
            if (c.bones[i] == b) return true;
        }
        return false;
    });
    for (IkConstraint& c : rig.ik) {
        if (c.target > b) --c.target;
        for (int i = 0; i < c.count; ++i) {
            if (c.bones[i] > b) --c.bones[i];
        }
    }
    (void)error;
    return true;
}

// `bone`'s new parent, keeping its joint where it is at rest; refused where
// the parent would come after it (bones are parents first) or is itself.
bool Reparent(Rig& rig, int bone, int parent, std::string& error) {
    if (bone <= 0) {
        error = "the root bone has no parent";
        return false;
    }
    if (parent < 0 || parent >= bone) {
        error =
            "a bone's parent comes before it: choose one of bones 0 to " + std::to_string(bone - 1);
        return false;
    }
    const auto& joint = g_skeleton.Bones()[static_cast<std::size_t>(bone)].joint;
    const Point2D offset = OffsetFrom(parent, {joint.m02, joint.m12});
    BoneSetup& b = rig.bones[static_cast<std::size_t>(bone)];
    b.parent = parent;
    b.x = offset.x;
    b.y = offset.y;
    return true;
}

std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

// A PNG added as a part: a quad of its size at `scale` world units a pixel,
// centred on the selected bone's joint at rest and bound whole to it.
bool AddImage(Rig& rig, const std::string& path, std::string& error) {
    std::error_code failed;
    const std::uintmax_t size = fs::file_size(path, failed);
    if (failed) {
        error = path + ": cannot be read: " + failed.message();
        return false;
    }
    if (size > kMaxImageFileBytes) {
        error = path + ": " + std::to_string(size) + " bytes, more than a picture may take (" +
                std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        error = path + ": cannot be read";
        return false;
    }
    Image image;
    std::string why;
    if (!DecodePng(bytes, image, why)) {
        error = path + ": " + why;
        return false;
    }
    const int bone = std::max(Selected(), 0);
    std::string name = Stem(path);
    for (int n = 2; std::any_of(rig.images.begin(), rig.images.end(),
                                [&](const RigImage& i) { return i.name == name; }) ||
                    std::any_of(rig.parts.begin(), rig.parts.end(),
                                [&](const MeshPart& p) { return p.name == name; });
         ++n) {
        name = Stem(path) + "-" + std::to_string(n);
    }
    const float halfW = 0.5f * static_cast<float>(image.width) * g_ed.imageScale;
    const float halfH = 0.5f * static_cast<float>(image.height) * g_ed.imageScale;
    const auto& joint = g_skeleton.Bones()[static_cast<std::size_t>(bone)].joint;
    const float cx = joint.m02;
    const float cy = joint.m12;
    MeshPart part;
    part.name = name;
    part.image = static_cast<std::int32_t>(rig.images.size());
    part.bone = bone;
    part.firstVertex = static_cast<std::uint32_t>(rig.vertices.size());
    part.firstTriangle = static_cast<std::uint32_t>(rig.triangles.size());
    part.triangleCount = 2;
    // Corners from the top left, clockwise on screen (y up in the world).
    const float corners[4][4] = {{-halfW, halfH, 0.0f, 0.0f},
                                 {halfW, halfH, 1.0f, 0.0f},
                                 {halfW, -halfH, 1.0f, 1.0f},
                                 {-halfW, -halfH, 0.0f, 1.0f}};
    for (const auto& c : corners) {
        MeshVertex v{};
        v.x = cx + c[0];
        v.y = cy + c[1];
        v.boneIndex[0] = bone;
        v.weight[0] = 1.0f;
        v.influenceCount = 1;
        rig.vertices.push_back(v);
        part.uv.push_back({c[2], c[3]});
    }
    const auto first = static_cast<std::int32_t>(part.firstVertex);
    rig.triangles.push_back({{first, first + 1, first + 2}});
    rig.triangles.push_back({{first, first + 2, first + 3}});
    RigImage picture;
    picture.name = name;
    picture.file = "images/" + name + ".png";
    picture.path = fs::absolute(path, failed).string();
    picture.image = std::move(image);
    rig.images.push_back(std::move(picture));
    rig.parts.push_back(std::move(part));
    rig.bind = BindFrame::World;
    return true;
}

// Whether two names are one file already there.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The rig's images as the file at `file` names them: each inside its folder
// where it is; one outside it copied into the folder's images/, under a name
// no other file there has. Nothing outside the folder is written.
bool PlaceImages(const std::string& file, Rig& rig, std::string& error) {
    std::error_code failed;
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, failed).parent_path(), failed);
    for (RigImage& image : rig.images) {
        const fs::path path = fs::weakly_canonical(fs::absolute(image.path, failed), failed);
        const fs::path relative = path.lexically_relative(folder);
        if (!failed && !relative.empty() && UnsafeImagePath(relative.string()).empty()) {
            image.file = relative.string();
            continue;
        }
        fs::create_directories(folder / "images", failed);
        fs::path into = folder / "images" / (image.name + ".png");
        for (int n = 2; fs::exists(into); ++n) {
            into = folder / "images" / (image.name + "-" + std::to_string(n) + ".png");
        }
        fs::copy_file(path, into, failed);
        if (failed) {
            error = into.string() + ": the image " + ShownName(image.name) +
                    " could not be copied there: " + failed.message();
            return false;
        }
        image.path = into.string();
        image.file = into.lexically_relative(folder).string();
    }
    return true;
}

std::string DefaultSaveName(const std::string& exportFile) {
    std::string name = exportFile;
    for (const char* tail : {"_ske.json", ".json"}) {
        const std::string t = tail;
        if (name.size() > t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0) {
            name.erase(name.size() - t.size());
            break;
        }
    }
    return name + ".json";
}

void Undo() {
    if (g_ed.undo.empty()) return;
    g_ed.redo.push_back(std::move(g_ed.rig));
    g_ed.rig = std::move(g_ed.undo.back());
    g_ed.undo.pop_back();
    EditorRigChanged();
}

void Redo() {
    if (g_ed.redo.empty()) return;
    g_ed.undo.push_back(std::move(g_ed.rig));
    g_ed.rig = std::move(g_ed.redo.back());
    g_ed.redo.pop_back();
    EditorRigChanged();
}

// A drag in Setup mode: at the press, what it will do; as it goes on, the
// rig changed from what it was at the press, all of it one step.
void SetupMouse() {
    float x = 0.0f;
    float y = 0.0f;
    g_hge->Input_GetMousePos(&x, &y);
    const ScreenPoint at = {x, y};
    const Point2D pointer = ToWorld(at, g_viewer.view);
    if (g_hge->Input_KeyDown(HGEK_LBUTTON)) {
        const int selected = Selected();
        g_ed.drag = EditorSession::Drag::None;
        if (selected >= 0 &&
            DistanceFromJoint(g_skeleton, selected, at, g_viewer.view) < kOnTheJoint &&
            !g_hge->Input_GetKeyState(HGEK_SHIFT) && !g_hge->Input_GetKeyState(HGEK_CTRL)) {
            g_ed.drag = EditorSession::Drag::Child;
        } else {
            const int picked = PickBone(g_skeleton, at, g_viewer.view);
            g_viewer.selected = picked;
            if (picked < 0) return;
            const auto& bone = g_skeleton.Bones()[static_cast<std::size_t>(picked)];
            g_ed.grabX = pointer.x - bone.joint.m02;
            g_ed.grabY = pointer.y - bone.joint.m12;
            g_ed.grabDistance =
                std::max(DistanceFromJoint(g_skeleton, picked, at, g_viewer.view), 1.0f);
            g_ed.grabScaleX = g_ed.rig.bones[static_cast<std::size_t>(picked)].scaleX;
            g_ed.grabOffset = DirectionFromJoint(g_skeleton, picked, at, g_viewer.view) -
                              BoneDirection(g_skeleton, picked);
            g_ed.drag = g_hge->Input_GetKeyState(HGEK_SHIFT)  ? EditorSession::Drag::Move
                        : g_hge->Input_GetKeyState(HGEK_CTRL) ? EditorSession::Drag::Scale
                                                              : EditorSession::Drag::Turn;
        }
        g_ed.dragFrom = g_ed.rig;
        return;
    }
    if (g_ed.drag == EditorSession::Drag::None) return;
    const bool released = !g_hge->Input_GetKeyState(HGEK_LBUTTON);
    const int b = Selected();
    if (b >= 0 && g_ed.dragFrom) {
        const auto bi = static_cast<std::size_t>(b);
        Rig edited = *g_ed.dragFrom;
        bool changed = false;
        std::string error;
        switch (g_ed.drag) {
            case EditorSession::Drag::Child:
                // Dragged far enough from the joint to make a bone of.
                if (released &&
                    DistanceFromJoint(g_skeleton, b, at, g_viewer.view) >= kOnTheJoint) {
                    if (AddChild(b, pointer, error)) {
                        Step(std::move(*g_ed.dragFrom));
                        Say("");
                        g_viewer.selected = static_cast<int>(g_ed.rig.bones.size()) - 1;
                        EditorRigChanged();
                    } else {
                        Say(error);
                    }
                }
                break;
            case EditorSession::Drag::Move: {
                const Point2D joint = {pointer.x - g_ed.grabX, pointer.y - g_ed.grabY};
                const Point2D offset = OffsetFrom(edited.bones[bi].parent, joint);
                if (std::isfinite(offset.x) && std::isfinite(offset.y)) {
                    edited.bones[bi].x = offset.x;
                    edited.bones[bi].y = offset.y;
                    changed = true;
                }
                break;
            }
            case EditorSession::Drag::Turn:
                if (DistanceFromJoint(g_skeleton, b, at, g_viewer.view) >= 1.0f) {
                    // The skeleton is at rest, its parent's as at the press.
                    edited.bones[bi].angle =
                        AngleToPointAt(g_skeleton, b, at, g_ed.grabOffset, g_viewer.view);
                    changed = true;
                }
                break;
            case EditorSession::Drag::Scale: {
                const float now = DistanceFromJoint(g_skeleton, b, at, g_viewer.view);
                edited.bones[bi].scaleX = g_ed.grabScaleX * std::max(now, 1.0f) / g_ed.grabDistance;
                changed = true;
                break;
            }
            case EditorSession::Drag::None:
                break;
        }
        if (changed) {
            g_ed.rig = std::move(edited);
            EditorRigChanged();
        }
    }
    if (released) {
        // The drag, if it changed the rig, is one step from the rig at the press.
        if (g_ed.drag != EditorSession::Drag::Child && g_ed.dragFrom &&
            RigToJson(*g_ed.dragFrom) != RigToJson(g_ed.rig)) {
            Step(std::move(*g_ed.dragFrom));
        }
        g_ed.drag = EditorSession::Drag::None;
        g_ed.dragFrom.reset();
    }
}

// Part `from` moved to `to` in the draw order, with its vertices and
// triangles: the parts' runs keep the order the parts are drawn in.
bool MovePart(Rig& rig, std::size_t from, std::size_t to, std::string& error) {
    if (from >= rig.parts.size() || to >= rig.parts.size()) {
        error = "no such part";
        return false;
    }
    std::vector<MeshPart> parts = rig.parts;
    MeshPart moved = std::move(parts[from]);
    parts.erase(parts.begin() + static_cast<long>(from));
    parts.insert(parts.begin() + static_cast<long>(to), std::move(moved));
    std::vector<MeshVertex> vertices(rig.vertices.begin(),
                                     rig.vertices.begin() + static_cast<long>(OwnVertices(rig)));
    std::vector<MeshTriangle> triangles(
        rig.triangles.begin(), rig.triangles.begin() + static_cast<long>(OwnTriangles(rig)));
    for (MeshPart& part : parts) {
        const auto count = static_cast<std::uint32_t>(part.uv.size());
        const auto shift = static_cast<std::int32_t>(vertices.size()) -
                           static_cast<std::int32_t>(part.firstVertex);
        vertices.insert(vertices.end(), rig.vertices.begin() + part.firstVertex,
                        rig.vertices.begin() + part.firstVertex + count);
        const std::uint32_t firstTriangle = static_cast<std::uint32_t>(triangles.size());
        for (std::uint32_t t = 0; t < part.triangleCount; ++t) {
            MeshTriangle triangle = rig.triangles[part.firstTriangle + t];
            for (auto& corner : triangle.v) corner += shift;
            triangles.push_back(triangle);
        }
        part.firstVertex = static_cast<std::uint32_t>(vertices.size()) - count;
        part.firstTriangle = firstTriangle;
    }
    rig.vertices = std::move(vertices);
    rig.triangles = std::move(triangles);
    rig.parts = std::move(parts);
    return true;
}

void AddImageFrom(const std::string& path) {
    if (Edit([&](Rig& rig, std::string& error) { return AddImage(rig, path, error); })) {
        Say("added " + path);
    }
}

}  // namespace

bool OpenEditor(const std::string& file, const DragonBonesOptions& options, std::string& error) {
    g_ed = EditorSession{};
    g_ed.on = true;
    std::error_code failed;
    if (!fs::exists(file, failed)) {
        Rig rig;
        rig.bones.push_back(BoneSetup{-1, 0.0f, 0.0f, 0.0f});
        rig.boneNames.push_back("root");
        rig.bind = BindFrame::World;
        g_ed.rig = std::move(rig);
        g_ed.file = file;
        g_ed.newRig = true;
        Say("a new rig: " + file + " is written on the first save");
    } else {
        RigLoad load = OpenRig(file, options);
        for (const std::string& warning : load.warnings) {
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        }
        if (!load.rig) {
            error = load.error;
            g_ed.on = false;
            return false;
        }
        const bool imported =
            !load.inputs.empty() && load.inputs.front().role == RigInput::DragonBonesExport;
        g_ed.rig = std::move(*load.rig);
        if (imported) {
            g_ed.exportFile = file;
            const std::string name = DefaultSaveName(file);
            std::snprintf(g_ed.saveAs, sizeof g_ed.saveAs, "%s", name.c_str());
            Say("imported from a DragonBones export: saved as a rig file of its own");
        } else {
            g_ed.file = file;
        }
    }
    UseRig(g_ed.rig);
    return true;
}

bool Editing() { return g_ed.on; }
bool EditorNewRig() { return g_ed.on && g_ed.newRig; }
EditMode EditorMode() { return g_ed.mode; }

void SetEditorMode(EditMode mode) {
    if (g_ed.mode == mode) return;
    g_ed.mode = mode;
    g_ed.drag = EditorSession::Drag::None;
    g_ed.dragFrom.reset();
    if (mode == EditMode::Setup) EditorRigChanged();  // at rest again
}

const std::string& EditedFile() { return g_ed.file; }

bool EditorUnsaved() { return g_ed.savedLost || g_ed.undo.size() != g_ed.savedDepth; }

bool SaveEdits(const std::string& as) {
    std::string file = as.empty() ? g_ed.file : as;
    if (file.empty()) {
        Say("give the new rig file a name (the export is never written over)");
        return false;
    }
    if (!g_ed.exportFile.empty() && SameFile(file, g_ed.exportFile)) {
        Say(file +
            ": that is the DragonBones export the rig was imported from; save under "
            "another name");
        return false;
    }
    Rig rig = g_ed.rig;
    std::string error;
    if (!PlaceImages(file, rig, error) || !WriteRigFile(rig, file, error)) {
        Say(error);
        return false;
    }
    for (std::size_t i = 0; i < rig.images.size(); ++i) {
        g_ed.rig.images[i].file = rig.images[i].file;
        g_ed.rig.images[i].path = rig.images[i].path;
    }
    g_ed.file = file;
    g_ed.savedDepth = g_ed.undo.size();
    g_ed.savedLost = false;
    Say("saved " + file);
    return true;
}

bool EditorTyping() { return g_ed.on && g_ed.typing; }

bool EditorUpdate() {
    if (!g_ed.on) return false;
    if (!g_viewer.panelShown) g_ed.typing = false;  // no field to type in
    if (const char* dropped = g_hge->Input_GetDroppedFile(); dropped != nullptr) {
        AddImageFrom(dropped);
    }
    if (g_ed.typing) return g_ed.mode == EditMode::Setup;
    const bool ctrl = g_hge->Input_GetKeyState(HGEK_CTRL);
    const bool shift = g_hge->Input_GetKeyState(HGEK_SHIFT);
    if (g_hge->Input_KeyDown(HGEK_TAB)) {
        SetEditorMode(g_ed.mode == EditMode::Setup ? EditMode::Animate : EditMode::Setup);
    }
    if (ctrl && g_hge->Input_KeyDown(HGEK_S)) {
        if (g_ed.file.empty()) {
            Say("give the new rig file a name below, then Save as");
        } else {
            SaveEdits();
        }
    }
    if (ctrl && g_hge->Input_KeyDown(HGEK_Z)) shift ? Redo() : Undo();
    if (ctrl && g_hge->Input_KeyDown(HGEK_Y)) Redo();
    if (g_ed.mode != EditMode::Setup) return false;
    if (g_hge->Input_KeyDown(HGEK_DELETE) && Selected() >= 0) {
        const int b = Selected();
        if (Edit([b](Rig& rig, std::string& error) { return DeleteBone(rig, b, error); })) {
            g_viewer.selected = -1;
        }
    }
    SetupMouse();
    return true;
}

bool EditorLetsEnd() {
    if (!g_ed.on || g_ed.ends || !EditorUnsaved()) return true;
    if (!g_ed.asking) {
        g_ed.asking = true;
        g_viewer.panelShown = true;
        ShowGuiAsNeeded();
    }
    return false;
}

bool EditorEnds() { return g_ed.on && g_ed.ends; }

const std::string& EditorMessage() { return g_ed.message; }

void EditorRigChanged() {
    const int selected = g_viewer.selected;
    UseRig(g_ed.rig);
    g_skeleton.Init();
    g_player.Prepare(g_skeleton);
    std::string error;
    if (!RebindTextures(error)) Say(error);
    g_viewer.selected = selected < static_cast<int>(g_ed.rig.bones.size()) ? selected : -1;
    g_viewer.dragging = false;
}

namespace {

// A rest number typed in the panel: the bone's field changed as one step
// once the field is left.
void RestField(const char* label, int bone, float BoneSetup::*field, const char* format) {
    float value = g_ed.rig.bones[static_cast<std::size_t>(bone)].*field;
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputFloat(label, &value, 0.0f, 0.0f, format);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        Edit([&](Rig& rig, std::string& error) {
            if (!std::isfinite(value)) {
                error = std::string(label) + ": not a finite number";
                return false;
            }
            rig.bones[static_cast<std::size_t>(bone)].*field = value;
            return true;
        });
    }
}

void DrawBonePanel() {
    const int b = Selected();
    if (b < 0) {
        ImGui::TextWrapped(
            "Click a bone to select it; drag out from the selected bone's joint "
            "to add a child.");
        return;
    }
    const auto bi = static_cast<std::size_t>(b);
    if (g_ed.nameFor != b) {
        const std::string& name = bi < g_ed.rig.boneNames.size() ? g_ed.rig.boneNames[bi] : "";
        std::snprintf(g_ed.name, sizeof g_ed.name, "%s", name.c_str());
        g_ed.nameFor = b;
    }
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::InputText("name", g_ed.name, sizeof g_ed.name,
                         ImGuiInputTextFlags_EnterReturnsTrue) ||
        ImGui::IsItemDeactivatedAfterEdit()) {
        const std::string name = g_ed.name;
        if (bi >= g_ed.rig.boneNames.size() || name != g_ed.rig.boneNames[bi]) {
            Edit([&](Rig& rig, std::string&) {
                rig.boneNames.resize(rig.bones.size());
                rig.boneNames[bi] = name;
                return true;
            });
            g_ed.nameFor = -2;  // shown as the rig has it, changed or not
        }
    }
    if (b > 0) {
        int parent = g_ed.rig.bones[bi].parent;
        ImGui::SetNextItemWidth(90.0f);
        if (ImGui::InputInt("parent", &parent, 1, 1, ImGuiInputTextFlags_EnterReturnsTrue)) {
            Edit([&](Rig& rig, std::string& error) { return Reparent(rig, b, parent, error); });
        }
    }
    RestField("x", b, &BoneSetup::x, "%.3f");
    ImGui::SameLine();
    RestField("y", b, &BoneSetup::y, "%.3f");
    RestField("angle", b, &BoneSetup::angle, "%.4f");
    ImGui::SameLine();
    RestField("length", b, &BoneSetup::length, "%.3f");
    RestField("scale x", b, &BoneSetup::scaleX, "%.3f");
    ImGui::SameLine();
    RestField("scale y", b, &BoneSetup::scaleY, "%.3f");
    if (b > 0 && ImGui::Button("Delete bone (Delete)")) {
        if (Edit([b](Rig& rig, std::string& error) { return DeleteBone(rig, b, error); })) {
            g_viewer.selected = -1;
        }
    }
}

// A PNG's path typed, added as a part bound to the selected bone.
void DrawImageField() {
    ImGui::SetNextItemWidth(200.0f);
    const bool entered = ImGui::InputText("PNG", g_ed.imagePath, sizeof g_ed.imagePath,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if ((ImGui::Button("Add") || entered) && g_ed.imagePath[0] != '\0') {
        AddImageFrom(g_ed.imagePath);
    }
}

void DrawPartsPanel() {
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputFloat("units a pixel", &g_ed.imageScale, 0.0f, 0.0f, "%.4f");
    if (!(g_ed.imageScale > 0.0f) || !std::isfinite(g_ed.imageScale)) g_ed.imageScale = 0.01f;
    auto& parts = g_ed.rig.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(parts[i].name.c_str());
        ImGui::SameLine(120.0f);
        if (ImGui::SmallButton("up") && i > 0) {
            Edit([i](Rig& rig, std::string& error) { return MovePart(rig, i, i - 1, error); });
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("down") && i + 1 < parts.size()) {
            Edit([i](Rig& rig, std::string& error) { return MovePart(rig, i, i + 1, error); });
        }
        ImGui::SameLine();
        bool hidden = parts[i].hidden;
        if (ImGui::Checkbox("hide", &hidden)) {
            Edit([i, hidden](Rig& rig, std::string&) {
                rig.parts[i].hidden = hidden;
                return true;
            });
        }
        ImGui::SameLine();
        bool additive = parts[i].blend == DrawBlend::Additive;
        if (ImGui::Checkbox("add", &additive)) {
            Edit([i, additive](Rig& rig, std::string&) {
                rig.parts[i].blend = additive ? DrawBlend::Additive : DrawBlend::Normal;
                return true;
            });
        }
        const std::uint32_t t = g_ed.rig.parts[i].tint;
        float tint[4] = {static_cast<float>((t >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((t >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(t & 0xFF) / 255.0f,
                         static_cast<float>(t >> 24) / 255.0f};
        ImGui::ColorEdit4("tint", tint, ImGuiColorEditFlags_NoInputs);
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            const auto byte = [](float f) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
            };
            const std::uint32_t argb =
                byte(tint[3]) << 24 | byte(tint[0]) << 16 | byte(tint[1]) << 8 | byte(tint[2]);
            Edit([i, argb](Rig& rig, std::string&) {
                rig.parts[i].tint = argb;
                return true;
            });
        }
        ImGui::PopID();
    }
}

void DrawPrompt() {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 208, 64, 255));
    ImGui::TextUnformatted("Unsaved changes: save them first?");
    ImGui::PopStyleColor();
    if (ImGui::Button("Save")) {
        const bool saved = g_ed.file.empty() ? SaveEdits(g_ed.saveAs) : SaveEdits();
        if (saved) g_ed.ends = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard")) g_ed.ends = true;
    ImGui::SameLine();
    if (ImGui::Button("Go on editing")) g_ed.asking = false;
}

}  // namespace

void DrawEditorPanel() {
    if (!g_ed.on) return;
    ImGuiIO& io = ImGui::GetIO();
    g_ed.typing = io.WantTextInput;
    // The question before the run ends comes first, where it is seen.
    if (g_ed.asking) DrawPrompt();
    ImGui::Text("Editing %s%s", g_ed.file.empty() ? "(not yet saved)" : g_ed.file.c_str(),
                EditorUnsaved() ? " *" : "");
    ImGui::TextUnformatted(EditorUnsaved() ? "unsaved changes" : "no unsaved changes");
    int mode = g_ed.mode == EditMode::Setup ? 0 : 1;
    if (ImGui::RadioButton("Setup", &mode, 0)) SetEditorMode(EditMode::Setup);
    ImGui::SameLine();
    if (ImGui::RadioButton("Animate (Tab)", &mode, 1)) SetEditorMode(EditMode::Animate);
    if (ImGui::Button("Save (Ctrl+S)")) {
        g_ed.file.empty() ? SaveEdits(g_ed.saveAs) : SaveEdits();
    }
    ImGui::SameLine();
    if (ImGui::Button("Undo")) Undo();
    ImGui::SameLine();
    if (ImGui::Button("Redo")) Redo();
    ImGui::SameLine();
    ImGui::Text("%zu steps", g_ed.undo.size());
    if (!g_ed.exportFile.empty()) {
        ImGui::SetNextItemWidth(200.0f);
        ImGui::InputText("save as", g_ed.saveAs, sizeof g_ed.saveAs);
        ImGui::SameLine();
        if (ImGui::Button("Save as")) SaveEdits(g_ed.saveAs);
    }
    // Where it stays whatever is shown below: the field a path is typed in.
    if (g_ed.mode == EditMode::Setup) DrawImageField();
    if (!g_ed.message.empty()) ImGui::TextWrapped("%s", g_ed.message.c_str());
    if (g_ed.mode == EditMode::Setup) {
        if (ImGui::CollapsingHeader("Bone", ImGuiTreeNodeFlags_DefaultOpen)) DrawBonePanel();
        if (ImGui::CollapsingHeader("Parts", ImGuiTreeNodeFlags_DefaultOpen)) DrawPartsPanel();
    }
    ImGui::Separator();
}

}  // namespace skm
