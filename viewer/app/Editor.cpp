/*
 * Runs an editing session on a rig inside the viewer: in Setup mode the mouse reshapes bones,
 * vertices and weights, in Animate mode clips are keyed, and a panel offers both along with saving
 * and export. One session object holds the open document and what the user is doing. An edit
 * becomes an Operation given to DoOp, or to Preview and Commit during a drag, and EditorRigChanged
 * then shows the document's rig again. OpenEditor has to succeed before most of this is used,
 * since the document is read unchecked. EditorUpdate handles input; DrawEditorPanel and the two
 * Render functions draw.
 */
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

#include "skm/anim/Sampler.h"
#include "skm/image/PngDecode.h"
#include "skm/import/OpenRig.h"
#include "skm/io/AtomicWrite.h"
#include "skm/rig/RigFile.h"
#include "viewer/app/Application.h"
#include "viewer/app/BonePicking.h"
#include "viewer/app/Scene.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/SkeletonEdit.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/EditScript.h"
#include "viewer/edit/KeyOps.h"
#include "viewer/edit/WeightOps.h"
#include "viewer/engine/HGE.h"
#include "viewer/gltf/GltfExport.h"

namespace skm {

namespace {

namespace fs = std::filesystem;

// The steps undo keeps, oldest dropped first.
constexpr std::size_t kHistorySteps = 1000;
// A file added as a part's picture is read whole: no bigger than this.
constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;
// A press this near the selected bone's joint drags out a child.
constexpr float kOnTheJoint = 8.0f;

// An editing session's state. OpenEditor replaces it with a fresh one, so no selection, drag or
// copied key of a former file carries over. `on` turns true only after the document has opened;
// `doc` may be empty until then.
struct EditorSession {
    bool on = false;
    EditMode mode = EditMode::Setup;
    std::optional<CEditDocument> doc;
    std::optional<Rig> recovered;  // a recovery file's rig, offered in the panel
    std::string message;
    // Set by EditorLetsEnd when unsaved changes hold up the end of the run, cleared by the button
    // Go on editing.
    bool asking = false;  // the panel asks: save, discard, go on
    // Set by DrawPrompt once the changes are saved or given up. EditorLetsEnd then lets the run
    // end.
    bool ends = false;
    // Whether ImGui wanted text input when DrawEditorPanel last ran. EditorUpdate reads it so that
    // a letter typed in a field, such as K, is not taken as an editor key.
    bool typing = false;
    bool newRig = false;  // started from nothing
    // A drag in Setup mode: what it does, and the bone as it was at the press.
    enum class Drag { None, Child, Move, Turn, Scale, Box, Vertices, Paint } drag = Drag::None;
    BoneSetup dragFrom{};
    // The pointer less the bone's joint at the press, in world units. Move takes it off again, so
    // the joint does not jump to the pointer.
    float grabX = 0.0f;
    float grabY = 0.0f;
    // The angle between the bone and the line from its joint to the pointer at the press. Turning
    // keeps it, so the bone does not snap towards the pointer.
    float grabOffset = 0.0f;
    // How far from the joint the press was, at least 1 because Scale divides by it.
    float grabDistance = 1.0f;
    ScreenPoint pressedAt{};  // a click that does not move changes nothing
    // The panel's fields.
    char name[128] = {};
    // The bone whose name is in `name`. -2 matches neither a bone nor Selected's -1, so setting it
    // makes the panel read the name from the rig anew.
    int nameFor = -2;
    char imagePath[512] = {};
    float imageScale = 0.01f;  // world units a pixel
    char saveAs[512] = {};
    char clipName[128] = {};
    // The key picked on the timeline, of the clip in hand.
    std::optional<KeyRef> key;
    bool onion = false;
    int lastClip = 0;               // the clip in hand when Animate mode was left
    std::vector<CopiedKey> copied;  // the keys Copy took, for Paste
    bool keyDragged = false;        // the picked key is being dragged in time
    float keyDragFrom = 0.0f;       // where the pointer pressed it, in seconds
    // The vertices selected, of one part, by their places in it; the box
    // being dragged out to select them (world units), and where a drag of
    // them was pressed.
    int vertexPart = -1;
    std::vector<std::uint32_t> vertices;
    Point2D boxFrom{};
    Point2D boxTo{};
    Point2D vertexGrab{};
    // The part chosen in the panel (or by a box), which meshing, weighting
    // and the weight brush act on; the brush, and the dabs of its stroke.
    int part = -1;
    bool brush = false;
    BrushMode brushMode = BrushMode::Add;
    float brushRadius = 0.5f;  // world units
    float brushStrength = 0.5f;
    // Laid in world units from the press on. Each preview takes the whole list, so the stroke ends
    // up as one step.
    std::vector<WeightDab> dabs;
};
EditorSession g_ed;

// The onion skin: the clip's poses a few frames before and after the
// playhead, on a skeleton of their own, made when the rig changes so that
// drawing them allocates nothing.
struct OnionSkin {
    std::optional<CSkeletonEdit> skeleton;
    std::vector<BoneLocal> rest;
    std::vector<BoneLocal> pose;
};
OnionSkin g_onion;
// Frames from the playhead, and the colour each is drawn in.
constexpr struct {
    int frames;
    std::uint32_t colour;
} kOnionFrames[] = {{-6, 0xFF203858}, {-3, 0xFF305888}, {3, 0xFF307040}, {6, 0xFF204828}};

// Draws what it is given in one faint colour.
class FaintDraw final : public IDraw {
public:
    // Keeps a reference to `to`, which has to outlive this object. The colour passed to each later
    // call is dropped in favour of `colour`.
    FaintDraw(IDraw& to, std::uint32_t colour) : to_(to), colour_(colour) {}
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t) override {
        to_.DrawLine(x1, y1, x2, y2, colour_);
    }
    void DrawRect(float x, float y, float halfWidth, float halfHeight, std::uint32_t) override {
        to_.DrawRect(x, y, halfWidth, halfHeight, colour_);
    }
    void GetScreenSize(float& width, float& height) override { to_.GetScreenSize(width, height); }
    // Triangles are dropped, so a ghost shows only the lines and rectangles drawn for it.
    void DrawTriangles(std::span<const DrawVertex>, std::span<const std::int32_t>, std::uint32_t,
                       DrawBlend) override {}

private:
    IDraw& to_;
    std::uint32_t colour_;
};

// Builds the ghost skeleton from the rig's bones and bind data and sizes both pose buffers to
// match. It has to run again after each change of the rig, which EditorRigChanged sees to.
void MakeOnionSkin() {
    const Rig& rig = g_ed.doc->GetRig();
    g_onion.skeleton.emplace(rig.bones, rig.bind);
    g_onion.skeleton->Init();
    g_onion.rest.clear();
    bool scaled = false;
    for (const BoneSetup& b : rig.bones) {
        g_onion.rest.push_back({b.angle, b.x, b.y, b.scaleX, b.scaleY, b.skew});
        scaled = scaled || b.scaleX != 1.0f || b.scaleY != 1.0f;
    }
    g_onion.pose = g_onion.rest;
    // A rig with no bone scaled at rest can still have a clip that scales one, so the timelines
    // are searched too.
    for (const Clip& clip : rig.clips) {
        for (const Timeline& line : clip.timelines)
            scaled = scaled || line.channel == Channel::Scale;
    }
    // RenderOnionSkin writes scales only if this skeleton has a list of them. Without this call, a
    // clip that scales bones would be drawn with ghosts that do not.
    if (scaled && !rig.bones.empty()) g_onion.skeleton->Scale(0);  // the room for scales, now
}

void Say(std::string message) { g_ed.message = std::move(message); }

// Reads the document unchecked, so it needs an OpenEditor that succeeded. The reference is to the
// live rig: an index or pointer taken from it needs another look after an edit.
const Rig& R() { return g_ed.doc->GetRig(); }

bool DoOp(Operation op);

// DoOp of the operation `make` makes.
template <typename Make>
bool DoMade(Make&& make) {
    // Taking a callable lets a caller fill in an operation's fields inside an `if`. What `make`
    // returns has to be an Operation.
    return DoOp(make());
}

// An edit done as one step: the scene then shows it; one refused says why.
bool DoOp(Operation op) {
    std::string error;
    if (!g_ed.doc->Do(std::move(op), error)) {
        Say(error);
        return false;
    }
    // Cleared before the refresh, not after it, so that a texture error said by EditorRigChanged
    // stays on show.
    Say("");
    EditorRigChanged();
    return true;
}

// The viewer's selected bone, checked against the rig on each call, since an undo or a deletion
// can leave the index past the end. With 5 bones, 4 is returned as it is, while 5 and -1 both give
// -1.
int Selected() {
    return g_viewer.selected >= 0 && static_cast<std::size_t>(g_viewer.selected) < R().bones.size()
               ? g_viewer.selected
               : -1;
}

// A joint at `world` expressed as an offset from `parent`'s joint in its
// world frame at rest.
Point2D OffsetFrom(std::int32_t parent, Point2D world) {
    // A root has no parent frame: its offset is the world point itself.
    if (parent < 0) return world;
    // The inverse of the parent's world transform carries the point into its frame. For a parent
    // at (2, 1), neither turned nor scaled, the world point (5, 1) becomes (3, 0). The skeleton
    // has to be at rest, or the offset is measured from a posed parent.
    return TransformPoint(AffineInverse(g_skeleton.Bones()[static_cast<std::size_t>(parent)].world),
                          world);
}

std::string DefaultSaveName(const std::string& exportFile) {
    std::string name = exportFile;
    // The longer tail comes first because "_ske.json" also ends in ".json". "hero_ske.json" so
    // gives "hero.json"; in the other order only ".json" would be cut and the name would come back
    // unchanged.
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
    if (g_ed.doc->Undo()) EditorRigChanged();
}

void Redo() {
    if (g_ed.doc->Redo()) EditorRigChanged();
}

// A part's run of the rig's vertices: where it starts and how many.
std::pair<std::size_t, std::size_t> PartVertices(std::size_t part) {
    // Parts own consecutive runs, so one ends where the next begins and the last at the vertex
    // count. With first vertices 0, 40 and 100 among 130, part 1 gives {40, 60} and part 2 gives
    // {100, 30}. `part` has to be in range.
    const auto& parts = R().parts;
    const std::size_t first = parts[part].firstVertex;
    const std::size_t end =
        part + 1 < parts.size() ? parts[part + 1].firstVertex : R().vertices.size();
    // The subtraction is unsigned and would wrap to a huge count if a part began after the next
    // one. Such a part counts as empty instead.
    return {first, end > first ? end - first : 0};
}

// The selection kept only while it names vertices the rig has.
void CheckVertexSelection() {
    // The part is checked first because PartVertices indexes the part list unchecked. One vertex
    // out of range drops the whole selection: if a part shrinks from 60 vertices to 50, a
    // selection holding 55 is cleared.
    const bool stale =
        g_ed.vertexPart >= 0 &&
        (static_cast<std::size_t>(g_ed.vertexPart) >= R().parts.size() ||
         std::any_of(g_ed.vertices.begin(), g_ed.vertices.end(), [](std::uint32_t v) {
             return v >= PartVertices(static_cast<std::size_t>(g_ed.vertexPart)).second;
         }));
    if (stale || g_ed.vertices.empty()) {
        g_ed.vertexPart = -1;
        g_ed.vertices.clear();
    }
}

// The box's vertices at rest, of the topmost part that has any in it.
void SelectVerticesInBox() {
    g_ed.vertexPart = -1;
    g_ed.vertices.clear();
    g_mesh.Update();  // the skeleton is at rest: the vertices where they are drawn at rest
    const auto shown = g_mesh.Vertices();
    // The box may be dragged out in any direction, so its corners are sorted first. Vertices on
    // its edges count as inside.
    const float x0 = std::min(g_ed.boxFrom.x, g_ed.boxTo.x);
    const float x1 = std::max(g_ed.boxFrom.x, g_ed.boxTo.x);
    const float y0 = std::min(g_ed.boxFrom.y, g_ed.boxTo.y);
    const float y1 = std::max(g_ed.boxFrom.y, g_ed.boxTo.y);
    // Goes from the last part, drawn on top, down to the first and stops at a part with a hit, so
    // a selection does not span two parts. With 3 parts, `p` takes the values 2, 1 and 0.
    for (std::size_t p = R().parts.size(); p-- > 0 && g_ed.vertices.empty();) {
        const auto [first, count] = PartVertices(p);
        for (std::size_t i = 0; i < count && first + i < shown.size(); ++i) {
            const MeshVertex& v = shown[first + i];
            if (v.skinnedX >= x0 && v.skinnedX <= x1 && v.skinnedY >= y0 && v.skinnedY <= y1) {
                // Kept as a place within the part, not in the mesh. The part's first vertex is
                // added back wherever the position is looked up.
                g_ed.vertices.push_back(static_cast<std::uint32_t>(i));
            }
        }
        if (!g_ed.vertices.empty()) g_ed.vertexPart = static_cast<int>(p);
    }
}

// Whether `pointer` lies on one of the selected vertices.
bool OnSelectedVertex(Point2D pointer) {
    if (g_ed.vertexPart < 0) return false;
    g_mesh.Update();
    const auto shown = g_mesh.Vertices();
    const std::size_t first = PartVertices(static_cast<std::size_t>(g_ed.vertexPart)).first;
    // A fixed reach on screen turned into world units: at 50 pixels a unit, 8 pixels are 0.16.
    const double reach = kOnTheJoint / g_viewer.view.scale;
    return std::any_of(g_ed.vertices.begin(), g_ed.vertices.end(), [&](std::uint32_t v) {
        return first + v < shown.size() &&
               std::hypot(shown[first + v].skinnedX - pointer.x,
                          shown[first + v].skinnedY - pointer.y) <= reach;
    });
}

// The selected vertices dragged: previewed as the pointer goes, one step
// when it is let go.
void DragVertices(Point2D pointer, bool released) {
    // The move is measured from the press, not from the last frame, as each preview carries all of
    // it. A press let go without moving makes no preview, so there is nothing to commit and no
    // undo step.
    if (pointer.x != g_ed.vertexGrab.x || pointer.y != g_ed.vertexGrab.y) {
        MovePartVertices move;
        move.part = g_ed.vertexPart;
        move.vertices = g_ed.vertices;
        move.dx = pointer.x - g_ed.vertexGrab.x;
        move.dy = pointer.y - g_ed.vertexGrab.y;
        std::string error;
        if (!g_ed.doc->Preview(std::move(move), error)) Say(error);
        EditorRigChanged();
    }
    if (released) {
        if (g_ed.doc->Previewing()) g_ed.doc->Commit();
        g_ed.drag = EditorSession::Drag::None;
        EditorRigChanged();
    }
}

// The part chosen, or -1.
int ChosenPart() {
    // Checked on each call, like Selected, since the part list can shrink under a stored choice.
    return g_ed.part >= 0 && static_cast<std::size_t>(g_ed.part) < R().parts.size() ? g_ed.part
                                                                                    : -1;
}

// A stroke of the weight brush on the part chosen, for the selected bone: a
// dab where the pointer presses and wherever it has gone a quarter of the
// radius on, previewed as it goes and one step when it is let go.
void PaintStroke(Point2D pointer, bool released) {
    const int part = ChosenPart();
    const int bone = Selected();
    if (part < 0 || bone < 0) {
        Say(part < 0 ? "The weight brush paints the part chosen: choose one in the Parts list"
                     : "The weight brush paints the selected bone: select one first");
        g_ed.drag = EditorSession::Drag::None;
        return;
    }
    // SetupMouse empties the dabs at the press, so the first call lays one there. After that they
    // keep a distance of a quarter of the radius: at 0.5, no new dab within 0.125 units of the
    // last. A pointer held still adds none, so it does not build up weight.
    const bool far = g_ed.dabs.empty() ||
                     std::hypot(pointer.x - g_ed.dabs.back().x, pointer.y - g_ed.dabs.back().y) >=
                         0.25f * g_ed.brushRadius;
    if (far) {
        g_ed.dabs.push_back({pointer.x, pointer.y});
        PaintWeights paint;
        paint.part = part;
        paint.bone = bone;
        paint.mode = g_ed.brushMode;
        paint.radius = g_ed.brushRadius;
        paint.strength = g_ed.brushStrength;
        paint.dabs = g_ed.dabs;
        std::string error;
        if (!g_ed.doc->Preview(std::move(paint), error)) Say(error);
        EditorRigChanged();
    }
    if (released) {
        if (g_ed.doc->Previewing()) g_ed.doc->Commit();
        g_ed.drag = EditorSession::Drag::None;
        EditorRigChanged();
    }
}

// A drag in Setup mode: at the press, what it will do; as it goes on, the
// rig changed from what it was at the press, all of it one step.
void SetupMouse() {
    // A press picks the drag in a fixed order: brush, selected vertices, child from the selected
    // joint, box, then the bone under the pointer. Later frames carry that drag on until the
    // button is up. The order matters, as one press can fit several: a selected vertex lying on a
    // joint is dragged, and no child bone is made.
    float x = 0.0f;
    float y = 0.0f;
    g_hge->Input_GetMousePos(&x, &y);
    const ScreenPoint at = {x, y};
    const Point2D pointer = ToWorld(at, g_viewer.view);
    if (g_hge->Input_KeyDown(HGEK_LBUTTON)) {
        const int selected = Selected();
        g_ed.drag = EditorSession::Drag::None;
        g_ed.pressedAt = at;
        const bool alt = g_hge->Input_GetKeyState(HGEK_ALT);
        // Alt sets the brush aside, so a box of vertices can still be dragged out while the brush
        // is on.
        if (g_ed.brush && !alt) {
            g_ed.drag = EditorSession::Drag::Paint;
            g_ed.dabs.clear();
            PaintStroke(pointer, false);
            return;
        }
        if (!alt && OnSelectedVertex(pointer)) {
            g_ed.drag = EditorSession::Drag::Vertices;
            g_ed.vertexGrab = pointer;
            return;
        }
        // Shift and Ctrl are left out so that a press on the joint itself still reaches the pick
        // below, where they choose moving and scaling.
        if (selected >= 0 &&
            DistanceFromJoint(g_skeleton, selected, at, g_viewer.view) < kOnTheJoint &&
            !g_hge->Input_GetKeyState(HGEK_SHIFT) && !g_hge->Input_GetKeyState(HGEK_CTRL)) {
            g_ed.drag = EditorSession::Drag::Child;
            return;
        }
        const int picked = PickBone(g_skeleton, at, g_viewer.view);
        // Only a miss starts a box. Alt on a bone goes on below and selects it as a plain press
        // would.
        if (picked < 0 && alt) {  // a box of vertices dragged out
            g_ed.drag = EditorSession::Drag::Box;
            g_ed.boxFrom = pointer;
            g_ed.boxTo = pointer;
            return;
        }
        // A press on nothing stores the miss, which deselects the bone, and then drops the
        // selected vertices too.
        g_viewer.selected = picked;
        if (picked < 0) {
            g_ed.vertexPart = -1;
            g_ed.vertices.clear();
            return;
        }
        const auto& bone = g_skeleton.Bones()[static_cast<std::size_t>(picked)];
        g_ed.grabX = pointer.x - bone.joint.m02;
        g_ed.grabY = pointer.y - bone.joint.m12;
        g_ed.grabDistance =
            std::max(DistanceFromJoint(g_skeleton, picked, at, g_viewer.view), 1.0f);
        // A copy, because previews change the rig's own bone. Each frame of the drag is worked out
        // from this one, so the changes do not pile up.
        g_ed.dragFrom = R().bones[static_cast<std::size_t>(picked)];
        g_ed.grabOffset = DirectionFromJoint(g_skeleton, picked, at, g_viewer.view) -
                          BoneDirection(g_skeleton, picked);
        g_ed.drag = g_hge->Input_GetKeyState(HGEK_SHIFT)  ? EditorSession::Drag::Move
                    : g_hge->Input_GetKeyState(HGEK_CTRL) ? EditorSession::Drag::Scale
                                                          : EditorSession::Drag::Turn;
        return;
    }
    if (g_ed.drag == EditorSession::Drag::None) return;
    const bool released = !g_hge->Input_GetKeyState(HGEK_LBUTTON);
    if (g_ed.drag == EditorSession::Drag::Box) {
        g_ed.boxTo = pointer;
        if (released) {
            SelectVerticesInBox();
            // The box also chooses the part for meshing and weighting; an empty box leaves the
            // former choice.
            if (g_ed.vertexPart >= 0) g_ed.part = g_ed.vertexPart;
            g_ed.drag = EditorSession::Drag::None;
        }
        return;
    }
    if (g_ed.drag == EditorSession::Drag::Vertices) {
        DragVertices(pointer, released);
        return;
    }
    if (g_ed.drag == EditorSession::Drag::Paint) {
        PaintStroke(pointer, released);
        return;
    }
    // The bone can vanish in the middle of a drag, for one through Ctrl+Z, which EditorUpdate
    // handles before the mouse.
    const int b = Selected();
    if (b < 0) {
        g_ed.drag = EditorSession::Drag::None;
        return;
    }
    if (g_ed.drag == EditorSession::Drag::Child) {
        // Dragged far enough from the joint to make a bone of: a child there.
        if (released && DistanceFromJoint(g_skeleton, b, at, g_viewer.view) >= kOnTheJoint) {
            const Point2D offset = OffsetFrom(b, pointer);
            AddBone add;
            add.parent = b;
            add.name = std::string("bone").append(std::to_string(R().bones.size()));
            add.x = offset.x;
            add.y = offset.y;
            // The new bone is taken to be the last in the list. Selecting it lets the next drag
            // start from its joint, so a chain can be drawn out bone by bone.
            if (DoOp(std::move(add))) g_viewer.selected = static_cast<int>(R().bones.size()) - 1;
        }
        if (released) g_ed.drag = EditorSession::Drag::None;
        return;
    }
    // The bone's rest as at the press, changed as the pointer has it now:
    // previewed while the drag goes on, one step when it ends.
    const BoneSetup& from = g_ed.dragFrom;
    // The operation carries all five rest values, so it starts from the full state at the press.
    // Those the drag does not touch go back in unchanged.
    SetBoneRest rest;
    rest.bone = b;
    rest.x = from.x;
    rest.y = from.y;
    rest.angle = from.angle;
    rest.scaleX = from.scaleX;
    rest.scaleY = from.scaleY;
    bool changed = false;
    const bool moved = at.x != g_ed.pressedAt.x || at.y != g_ed.pressedAt.y;
    // While the pointer is exactly where it was pressed, the drag counts as none and falls to the
    // default case, so a plain click only selects.
    switch (moved ? g_ed.drag : EditorSession::Drag::None) {
        case EditorSession::Drag::Move: {
            const Point2D offset =
                OffsetFrom(from.parent, {pointer.x - g_ed.grabX, pointer.y - g_ed.grabY});
            // A parent transform that cannot be inverted may give an offset that is not finite.
            // Such a frame is passed over.
            if (std::isfinite(offset.x) && std::isfinite(offset.y)) {
                rest.x = offset.x;
                rest.y = offset.y;
                changed = true;
            }
            break;
        }
        case EditorSession::Drag::Turn:
            // Closer than a pixel to the joint the pointer gives no steady direction, so no new
            // angle is taken there.
            if (DistanceFromJoint(g_skeleton, b, at, g_viewer.view) >= 1.0f) {
                // The skeleton is at rest, the bone's parent as at the press.
                rest.angle = AngleToPointAt(g_skeleton, b, at, g_ed.grabOffset, g_viewer.view);
                changed = true;
            }
            break;
        case EditorSession::Drag::Scale:
            // Only the x scale changes, by the ratio of the distance now to the distance at the
            // press. Pressed at 40 and dragged out to 60, a scale of 2 becomes 2 * 60 / 40 = 3.
            // The floor of 1 keeps the factor from reaching zero on the joint.
            rest.scaleX = from.scaleX *
                          std::max(DistanceFromJoint(g_skeleton, b, at, g_viewer.view), 1.0f) /
                          g_ed.grabDistance;
            changed = true;
            break;
        default:
            break;
    }
    if (changed) {
        std::string error;
        if (!g_ed.doc->Preview(std::move(rest), error)) Say(error);
        EditorRigChanged();
    }
    if (released) {
        if (g_ed.doc->Previewing()) g_ed.doc->Commit();
        g_ed.drag = EditorSession::Drag::None;
        EditorRigChanged();
    }
}

// Adds the picture as a part bound to the selected bone. With none selected, std::max turns the -1
// into bone 0. Dropped files and the panel's path field both come here.
void AddImageFrom(const std::string& path) {
    AddImagePart add;
    add.path = path;
    add.scale = g_ed.imageScale;
    add.bone = std::max(Selected(), 0);
    if (DoOp(std::move(add))) {
        Say(std::string("added ").append(fs::path(path).filename().string()));
    }
}

// The clip in hand, or -1.
int ClipInHand() {
    // The player keeps an index of its own, which can outlast a clip that an undo or a deletion
    // took away, so it is checked against the rig.
    const int clip = g_player.Current();
    return clip >= 0 && static_cast<std::size_t>(clip) < R().clips.size() ? clip : -1;
}

// Where the playhead is in the clip in hand.
float Playhead() {
    const int clip = ClipInHand();
    if (clip < 0) return 0.0f;
    // The player's clock is mapped into the clip with the player's loop flag, so keys are set at
    // the time whose pose is on show.
    return static_cast<float>(
        ClipTime(R().clips[static_cast<std::size_t>(clip)], g_player.Time(), g_player.loop));
}

// K: the selected bone keyed at the playhead from the pose on screen, its
// changed channels (every one with Shift).
void KeyPose(bool every) {
    const int bone = Selected();
    const int clip = ClipInHand();
    if (bone < 0 || clip < 0) {
        Say(clip < 0 ? "K keys the clip in hand: make one first (New clip)"
                     : "K keys the selected bone: click one first");
        return;
    }
    const auto b = static_cast<std::size_t>(bone);
    // The list may be shorter than the bones, or empty, when nothing is scaled. A bone without an
    // entry is keyed with a scale of 1.
    const auto scales = g_skeleton.Scales();
    PosedBone pose;
    pose.bone = bone;
    pose.local =
        BoneLocal{g_skeleton.Bones()[b].angle, g_skeleton.OffsetX(b), g_skeleton.OffsetY(b),
                  b < scales.size() ? scales[b].x : 1.0f, b < scales.size() ? scales[b].y : 1.0f};
    const float time = Playhead();
    DoMade([&] {
        KeyBones op;
        op.clip = static_cast<std::size_t>(clip);
        op.time = time;
        op.pose = {pose};
        op.every = every;
        return Operation(std::move(op));
    });
}

// Delete, animating: the key picked on the timeline goes.
void DeletePickedKey() {
    const int clip = ClipInHand();
    if (clip < 0 || !g_ed.key) return;
    DeleteKeys op;
    op.clip = static_cast<std::size_t>(clip);
    op.keys = {*g_ed.key};
    // The key is forgotten only if the deletion went through; after a refusal it stays picked.
    if (DoOp(std::move(op))) g_ed.key.reset();
}

}  // namespace

// Opens `file` as the session's document and hands its rig to the viewer. On failure it returns
// false, with the reason in `error` and the session off. The former session is gone by then, as it
// is replaced first.
bool OpenEditor(const std::string& file, const DragonBonesOptions& options, std::string& error) {
    g_ed = EditorSession{};
    std::error_code failed;
    // This form does not throw: a query that fails counts as a file that is not there.
    const bool existed = fs::exists(file, failed);
    g_ed.doc = CEditDocument::Open(file, error, options);
    if (!g_ed.doc) return false;
    g_ed.on = true;
    g_ed.newRig = !existed;
    if (!existed) {
        Say("a new rig: " + file + " is written on the first save");
    } else if (g_ed.doc->FromExport()) {
        // SaveEdits sends an export to SaveAs, so the field is given a name at once. snprintf cuts
        // one longer than 511 bytes.
        const std::string name = DefaultSaveName(file);
        std::snprintf(g_ed.saveAs, sizeof g_ed.saveAs, "%s", name.c_str());
        Say("imported from a DragonBones export: Save as writes a rig file of its own");
    }
    // A recovery file newer than the file is offered; one refused says why.
    std::string why;
    g_ed.recovered = CEditDocument::FindRecovery(file, why);
    if (!why.empty()) Say(why);
    UseRig(R());
    return true;
}

bool Editing() { return g_ed.on; }
bool EditorNewRig() { return g_ed.on && g_ed.newRig; }
EditMode EditorMode() { return g_ed.mode; }

// Switches mode and settles what the old one left open. A drag under way ends and its preview is
// committed, so that it becomes an undo step instead of being left half done.
void SetEditorMode(EditMode mode) {
    if (g_ed.mode == mode) return;
    // Noted before the switch, because EditorRigChanged does not put the clip back in Setup mode.
    // The return to Animate mode chooses this one.
    if (g_player.Current() >= 0) g_ed.lastClip = g_player.Current();
    g_ed.mode = mode;
    g_ed.message.clear();  // of the other mode's doings
    g_ed.drag = EditorSession::Drag::None;
    if (g_ed.doc->Previewing()) g_ed.doc->Commit();
    if (mode == EditMode::Setup) EditorRigChanged();  // at rest again
    // Back to animating: the clip that was in hand, at its start.
    const int clips = static_cast<int>(R().clips.size());
    if (mode == EditMode::Animate && clips > 0 && g_player.Current() < 0) {
        // There may be fewer clips by now: with 4 noted and 3 clips left, the last one, index 2,
        // is chosen.
        ChooseClip(std::min(g_ed.lastClip, clips - 1));
    }
}

const std::string& EditedFile() { return g_ed.doc->File(); }

// Tests the document first, so unlike most functions here it may be called before OpenEditor.
bool EditorUnsaved() { return g_ed.doc && g_ed.doc->Unsaved(); }

bool SaveEdits(const std::string& as) {
    std::string error;
    // An export goes to SaveAs even when `as` is empty, so a plain Save is not used on it. A rig
    // file goes there only if a name is given.
    const bool saved =
        g_ed.doc->FromExport() || !as.empty() ? g_ed.doc->SaveAs(as, error) : g_ed.doc->Save(error);
    if (!saved) {
        Say(error);
        return false;
    }
    EditorRigChanged();  // the pictures now named as saved
    Say("saved " + g_ed.doc->File());
    return true;
}

bool EditorTyping() { return g_ed.on && g_ed.typing; }

// One frame of the editor's input. True means the editor has taken the mouse; false leaves it to
// the viewer. Recovery and dropped files come before the typing check, so they go on while a field
// has the keyboard.
bool EditorUpdate() {
    if (!g_ed.on) return false;
    // DrawEditorPanel is what clears this flag, and it may not run while the panel is hidden. A
    // true left standing would block the editor's keys.
    if (!g_viewer.panelShown) g_ed.typing = false;  // no field to type in
    // Every 30 s of unsaved changes, the recovery file; a failure is said.
    if (const auto now = CEditDocument::Clock::now(); g_ed.doc->RecoveryDue(now)) {
        std::string error;
        if (!g_ed.doc->WriteRecovery(now, error)) Say(error);
    }
    if (const char* dropped = g_hge->Input_GetDroppedFile(); dropped != nullptr) {
        AddImageFrom(dropped);
    }
    if (g_ed.typing) return g_ed.mode == EditMode::Setup;
    const bool ctrl = g_hge->Input_GetKeyState(HGEK_CTRL);
    const bool shift = g_hge->Input_GetKeyState(HGEK_SHIFT);
    // Handled before the other keys, so that those and the mouse already act in the new mode on
    // this frame.
    if (g_hge->Input_KeyDown(HGEK_TAB)) {
        SetEditorMode(g_ed.mode == EditMode::Setup ? EditMode::Animate : EditMode::Setup);
    }
    if (ctrl && g_hge->Input_KeyDown(HGEK_S)) {
        g_ed.doc->FromExport() ? SaveEdits(g_ed.saveAs) : SaveEdits();
    }
    if (ctrl && g_hge->Input_KeyDown(HGEK_Z)) shift ? Redo() : Undo();
    if (ctrl && g_hge->Input_KeyDown(HGEK_Y)) Redo();
    if (g_ed.mode != EditMode::Setup) {
        if (g_hge->Input_KeyDown(HGEK_K)) KeyPose(shift);
        if (g_hge->Input_KeyDown(HGEK_DELETE)) DeletePickedKey();
        return false;  // the viewer's posing, by mouse and IK drag
    }
    if (g_hge->Input_KeyDown(HGEK_DELETE) && Selected() >= 0) {
        const int b = Selected();
        if (DoOp(DeleteBone{b})) {
            g_viewer.selected = -1;
        }
    }
    SetupMouse();
    return true;
}

// True when the run may end: no file is being edited, the user has answered, or nothing is
// unsaved. Otherwise the first call puts the question in the panel, and later ones return false
// until one of its buttons settles it.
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

// Shows the document's rig again after an edit, an undo, a preview or a save. The selection, clip,
// time and loop flag are read first, since they are put back once UseRig has run.
void EditorRigChanged() {
    const int selected = g_viewer.selected;
    const int clip = g_player.Current();
    const double time = g_player.Time();
    const bool loop = g_player.loop;
    UseRig(R());
    g_skeleton.Init();
    g_player.Prepare(g_skeleton);
    // Animating, the clip in hand stays, paused at the playhead, its pose shown.
    if (g_ed.mode == EditMode::Animate && clip >= 0 &&
        static_cast<std::size_t>(clip) < R().clips.size()) {
        g_player.loop = loop;
        g_player.Play(clip, time, g_skeleton, false);
        // An edit stops playback: the clip is left paused at the time it had, so the change can be
        // seen on that pose.
        g_player.Pause();
        g_player.Seek(time);
        ApplyClipPose();
    }
    std::string error;
    if (!RebindTextures(error)) Say(error);
    MakeOnionSkin();
    CheckVertexSelection();
    // An index past the end becomes -1. One still in range is kept by its number, which after a
    // deletion may be another bone, so the code that deletes a bone clears the selection itself.
    g_viewer.selected = selected < static_cast<int>(R().bones.size()) ? selected : -1;
    g_viewer.dragging = false;
}

void SetEditorHistoryBound(std::size_t bytes) { g_ed.doc->SetHistoryBytes(bytes); }

namespace {

// The rig file's name with its extension replaced by `tail`, beside it.
std::string BesideTheRig(const char* tail) {
    // An export takes the name in the Save as field, so the new file lands beside the rig to be.
    // An empty field falls back to the name of the export.
    const std::string& base =
        g_ed.doc->FromExport() && g_ed.saveAs[0] != '\0' ? std::string(g_ed.saveAs) : EditedFile();
    // Only the last extension is replaced: "hero.json" gives "hero.edits.jsonl" or "hero.glb".
    return fs::path(base).replace_extension(tail).string();
}

// Whether `file` is the rig file or one the rig was read from (an image),
// by its name or the same file behind another.
bool IsTheRigsOwn(const std::string& file) {
    std::error_code failed;
    const auto same = [&](const std::string& other) {
        if (other.empty()) return false;
        // The spelling is compared first, which also works for files that do not exist:
        // "art/../hero.json" and "hero.json" count as the same.
        if (fs::path(other).lexically_normal() == fs::path(file).lexically_normal()) return true;
        // Two names can lead to one file through a link, which only the file system can tell. Both
        // have to exist, as equivalent reports an error otherwise.
        return fs::exists(other, failed) && fs::exists(file, failed) &&
               fs::equivalent(other, file, failed);
    };
    if (same(EditedFile())) return true;
    return std::any_of(R().images.begin(), R().images.end(),
                       [&](const RigImage& image) { return same(image.path); });
}

}  // namespace

std::string EditScriptPath() { return BesideTheRig(".edits.jsonl"); }

// Writes the history as an edit script beside the rig. Nothing is written until the history has
// been turned into text and the target is known to be neither the rig file nor one of its images,
// which the script would replace.
bool SaveEditScript() {
    std::string text;
    std::string error;
    const std::string file = EditScriptPath();
    if (!HistoryScript(g_ed.doc->History(), text, error)) {
        Say("Cannot save the edits as a script: " + error);
        return false;
    }
    if (IsTheRigsOwn(file)) {
        Say(file + ": that is the rig's own file, which the script would replace");
        return false;
    }
    if (!WriteFileAtomically(file, text, error)) {
        Say(file + ": cannot write it: " + error);
        return false;
    }
    Say(std::string("saved ")
            .append(std::to_string(g_ed.doc->History().Done()))
            .append(" edits as the script ")
            .append(file));
    return true;
}

std::string EditedGltfPath() { return BesideTheRig(".glb"); }

// Exports the rig as it stands, unsaved edits included, as a binary file beside it. The message
// reports how many animations and resampled channels there are and what was not kept.
bool ExportEditedGltf() {
    const std::string file = EditedGltfPath();
    if (IsTheRigsOwn(file)) {
        Say(file + ": that is the rig's own file, which the glTF file would replace");
        return false;
    }
    GltfSettings settings;
    settings.form = GltfForm::Binary;
    GltfExport report;
    std::string error;
    if (!WriteGltf(R(), file, settings, report, error)) {
        Say("Cannot export glTF: " + error);
        return false;
    }
    std::string said = "exported " + file + ": " + std::to_string(report.animations) +
                       " animations, " + std::to_string(report.resampled) + " channels resampled";
    for (const std::string& lost : report.lost) said.append("; not kept: ").append(lost);
    Say(std::move(said));
    return true;
}

namespace {

// The clip in hand and the playhead, or why a part channel cannot be keyed.
bool PartKeyTarget(int part, std::size_t& clip) {
    // `clip` is set only when the result is true; on false the message says what was missing.
    const int c = ClipInHand();
    if (c < 0) {
        Say("A part is keyed in the clip in hand: make one first (New clip)");
        return false;
    }
    if (part < 0 || static_cast<std::size_t>(part) >= R().parts.size()) {
        Say(NoSuchPart(R(), part));
        return false;
    }
    clip = static_cast<std::size_t>(c);
    return true;
}

// `op`, its channel and value set, keyed on `part` at the playhead of the
// clip in hand.
bool KeyPartAtPlayhead(int part, KeyPart op) {
    std::size_t clip = 0;
    if (!PartKeyTarget(part, clip)) return false;
    op.clip = clip;
    op.part = part;
    op.time = Playhead();
    return DoOp(std::move(op));
}

}  // namespace

// `argb` has alpha in the top byte, then red, green and blue, as the panel packs it.
bool KeyPartTintHere(int part, std::uint32_t argb) {
    KeyPart op;
    op.channel = PartChannel::Tint;
    op.tint = argb;
    return KeyPartAtPlayhead(part, std::move(op));
}

// An image of -1 is the panel's choice "none".
bool KeyPartImageHere(int part, int image) {
    KeyPart op;
    op.channel = PartChannel::Image;
    op.image = image;
    return KeyPartAtPlayhead(part, std::move(op));
}

// Moves `part` by `by` places and keys the whole draw order at the playhead; a negative `by` goes
// towards the part drawn first. False if there is no clip or no such part, if the part is at that
// end already, or if the edit is refused.
bool KeyDrawOrderHere(int part, int by) {
    std::size_t clip = 0;
    if (!PartKeyTarget(part, clip)) return false;
    // The order the clip draws the parts in at the playhead: its last key
    // there, else the rig's.
    const float time = Playhead();
    std::vector<std::int32_t> order(R().parts.size());
    // Starts from the rig's own order: 0, 1, 2 and so on. In the loop below each fitting key
    // replaces it, so the last one not after the playhead wins, which counts on keys sorted by
    // time. A key of another length does not fit the rig's parts and is passed over.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    for (const DrawOrderKey& key : R().clips[clip].drawOrder) {
        if (key.time <= time && key.parts.size() == order.size()) order = key.parts;
    }
    const auto at = std::find(order.begin(), order.end(), part) - order.begin();
    // A step past the end stops there: among 4 parts, place 2 moved by 5 ends at 3.
    const auto to = std::clamp<std::ptrdiff_t>(at + by, 0, std::ssize(order) - 1);
    if (to == at) {
        Say(R().parts[static_cast<std::size_t>(part)].name +
            (by < 0 ? " is drawn first already" : " is drawn last already"));
        return false;
    }
    const std::int32_t moved = order[static_cast<std::size_t>(at)];
    // Erasing first makes `to` the place in the finished order. For part 1 moved on by one in {0,
    // 1, 2, 3}, `at` is 1 and `to` is 2; the erase leaves {0, 2, 3} and the insert gives {0, 2, 1,
    // 3}.
    order.erase(order.begin() + at);
    order.insert(order.begin() + to, moved);
    KeyDrawOrder op;
    op.clip = clip;
    op.time = time;
    op.parts = std::move(order);
    return DoOp(std::move(op));
}

int EditorVertexPart() { return g_ed.vertexPart; }

const std::vector<std::uint32_t>& EditorSelectedVertices() { return g_ed.vertices; }

// Stored unchecked: ChosenPart tests it at each use, so an index past the end counts as no part.
void ChooseEditorPart(int part) { g_ed.part = part; }

int EditorPart() { return ChosenPart(); }

bool MeshEditorPartFromImage() {
    const int part = ChosenPart();
    if (part < 0) {
        Say("Mesh from image meshes the part chosen: choose one in the Parts list");
        return false;
    }
    MeshPartFromImage op;
    op.part = part;
    if (!DoOp(std::move(op))) return false;
    // Said after DoOp, which clears the message when it succeeds.
    Say(std::string("meshed ").append(R().parts[static_cast<std::size_t>(part)].name));
    return true;
}

bool AutoWeightEditorPart() {
    const int part = ChosenPart();
    if (part < 0) {
        Say("Auto weights weights the part chosen: choose one in the Parts list");
        return false;
    }
    AutoWeights op;
    op.parts = {part};
    if (!DoOp(std::move(op))) return false;
    Say(std::string("weighted ")
            .append(R().parts[static_cast<std::size_t>(part)].name)
            .append(" from the bones"));
    return true;
}

// Sets the brush, keeping the former radius unless the new one is positive and finite, and the
// former strength unless the new one is from 0 to 1. NaN fails both tests. Turning the brush off
// leaves the layers it brought on showing.
void SetWeightBrush(bool on, BrushMode mode, float radius, float strength) {
    g_ed.brush = on;
    g_ed.brushMode = mode;
    if (radius > 0.0f && std::isfinite(radius)) g_ed.brushRadius = radius;
    if (strength >= 0.0f && strength <= 1.0f) g_ed.brushStrength = strength;
    if (on) {  // the weights painted are seen as they change
        g_viewer.options.vertices = true;
        g_viewer.options.weightColours = true;
    }
}

// Marks the selected vertices and outlines the box being dragged, in Setup mode only. It reads the
// skinned positions without updating them, so the marks sit where the mesh was last skinned.
void RenderEditorOverlay(IDraw& draw) {
    if (!g_ed.on || g_ed.mode != EditMode::Setup) return;
    // The amber the panel uses as well: 0xD0 is 208 and 0x40 is 64.
    constexpr std::uint32_t kMark = 0xFFFFD040;
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    if (g_ed.vertexPart >= 0) {
        const auto shown = g_mesh.Vertices();
        const std::size_t first = PartVertices(static_cast<std::size_t>(g_ed.vertexPart)).first;
        for (const std::uint32_t v : g_ed.vertices) {
            if (first + v >= shown.size()) continue;
            const ScreenPoint p = g_viewer.view.ToScreen(centre, shown[first + v].skinnedX,
                                                         shown[first + v].skinnedY);
            draw.DrawRect(p.x, p.y, 3.0f, 3.0f, kMark);
        }
    }
    if (g_ed.drag == EditorSession::Drag::Box) {
        const ScreenPoint a = g_viewer.view.ToScreen(centre, g_ed.boxFrom.x, g_ed.boxFrom.y);
        const ScreenPoint b = g_viewer.view.ToScreen(centre, g_ed.boxTo.x, g_ed.boxTo.y);
        draw.DrawLine(a.x, a.y, b.x, a.y, kMark);
        draw.DrawLine(b.x, a.y, b.x, b.y, kMark);
        draw.DrawLine(b.x, b.y, a.x, b.y, kMark);
        draw.DrawLine(a.x, b.y, a.x, a.y, kMark);
    }
}

namespace {

// A rest number typed in the panel: the bone's field changed as one step
// once the field is left.
void RestField(const char* label, int bone, float BoneSetup::*field, const char* format) {
    // Read from the rig on each frame, while the edit waits until the field is left. Typing 12.5
    // is thus one undo step, not one for each character.
    float value = R().bones[static_cast<std::size_t>(bone)].*field;
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputFloat(label, &value, 0.0f, 0.0f, format);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        const BoneSetup& now = R().bones[static_cast<std::size_t>(bone)];
        if (field == &BoneSetup::length) {
            DoOp(SetBoneLength{bone, value});
        } else {
            // Filled from the rig as it is now, so the values not typed here stay the same. Then
            // the one that `field` points to is replaced.
            SetBoneRest rest;
            rest.bone = bone;
            rest.x = now.x;
            rest.y = now.y;
            rest.angle = now.angle;
            rest.scaleX = now.scaleX;
            rest.scaleY = now.scaleY;
            if (field == &BoneSetup::x) rest.x = value;
            if (field == &BoneSetup::y) rest.y = value;
            if (field == &BoneSetup::angle) rest.angle = value;
            if (field == &BoneSetup::scaleX) rest.scaleX = value;
            if (field == &BoneSetup::scaleY) rest.scaleY = value;
            DoOp(std::move(rest));
        }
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
    // The name is copied into the buffer only when another bone is selected. Copying it on each
    // frame would wipe out what is being typed.
    if (g_ed.nameFor != b) {
        const std::string& name = bi < R().boneNames.size() ? R().boneNames[bi] : "";
        std::snprintf(g_ed.name, sizeof g_ed.name, "%s", name.c_str());
        g_ed.nameFor = b;
    }
    ImGui::SetNextItemWidth(160.0f);
    // Enter makes the field return true; leaving it by a click or Tab is seen by the second test.
    // The comparison below lets through only a name that differs from the rig's.
    if (ImGui::InputText("name", g_ed.name, sizeof g_ed.name,
                         ImGuiInputTextFlags_EnterReturnsTrue) ||
        ImGui::IsItemDeactivatedAfterEdit()) {
        const std::string name = g_ed.name;
        if (bi >= R().boneNames.size() || name != R().boneNames[bi]) {
            RenameBone rename;
            rename.bone = b;
            rename.name = name;
            DoOp(std::move(rename));
            g_ed.nameFor = -2;  // shown as the rig has it, changed or not
        }
    }
    if (b > 0) {
        int parent = R().bones[bi].parent;
        ImGui::SetNextItemWidth(90.0f);
        if (ImGui::InputInt("parent", &parent, 1, 1, ImGuiInputTextFlags_EnterReturnsTrue)) {
            ReparentBone reparent;
            reparent.bone = b;
            reparent.parent = parent;
            DoOp(std::move(reparent));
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
        if (DoOp(DeleteBone{b})) {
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

// The part chosen meshed and weighted, and the weight brush.
void DrawRiggingPanel() {
    if (ImGui::Button("Mesh from image")) MeshEditorPartFromImage();
    ImGui::SameLine();
    if (ImGui::Button("Auto weights")) AutoWeightEditorPart();
    bool brush = g_ed.brush;
    // Goes through SetWeightBrush instead of setting the flag, so that the vertices and their
    // weight colours come on with the brush.
    if (ImGui::Checkbox("weight brush", &brush)) {
        SetWeightBrush(brush, g_ed.brushMode, g_ed.brushRadius, g_ed.brushStrength);
    }
    if (!g_ed.brush) return;
    ImGui::SameLine();
    int mode = static_cast<int>(g_ed.brushMode);
    ImGui::SetNextItemWidth(90.0f);
    // The names are separated by null characters, and the place picked is cast to BrushMode, so
    // the list has to follow the order of that enum.
    if (ImGui::Combo("mode", &mode, "add\0subtract\0smooth\0replace\0")) {
        g_ed.brushMode = static_cast<BrushMode>(mode);
    }
    ImGui::SetNextItemWidth(90.0f);
    ImGui::SliderFloat("radius", &g_ed.brushRadius, 0.01f, 10.0f, "%.2f",
                       ImGuiSliderFlags_Logarithmic);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    ImGui::SliderFloat("strength", &g_ed.brushStrength, 0.0f, 1.0f, "%.2f");
    // A value typed into the slider with Ctrl+click can fall outside its range. The negated form
    // also catches NaN, for which `<= 0` would be false.
    if (!(g_ed.brushRadius > 0.0f)) g_ed.brushRadius = 0.01f;
}

void DrawPartsPanel() {
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputFloat("units a pixel", &g_ed.imageScale, 0.0f, 0.0f, "%.4f");
    if (!(g_ed.imageScale > 0.0f) || !std::isfinite(g_ed.imageScale)) g_ed.imageScale = 0.01f;
    const auto& parts = R().parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Each row repeats labels such as "up" and "hide"; this id is how ImGui tells the rows
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(parts[i].name.c_str(), ChosenPart() == static_cast<int>(i), 0,
                              ImVec2(110.0f, 0.0f))) {
            g_ed.part = static_cast<int>(i);
        }
        ImGui::SameLine(120.0f);
        // Moves the part one place earlier in the drawing order. Here and for "down", the index
        // test ignores a press that has nowhere to go.
        if (ImGui::SmallButton("up") && i > 0) {
            DoOp(ReorderPart{static_cast<std::int32_t>(i), static_cast<std::int32_t>(i) - 1});
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("down") && i + 1 < parts.size()) {
            DoOp(ReorderPart{static_cast<std::int32_t>(i), static_cast<std::int32_t>(i) + 1});
        }
        ImGui::SameLine();
        bool hidden = parts[i].hidden;
        if (ImGui::Checkbox("hide", &hidden)) {
            DoOp(SetPartHidden{static_cast<std::int32_t>(i), hidden});
        }
        ImGui::SameLine();
        bool additive = parts[i].blend == DrawBlend::Additive;
        if (ImGui::Checkbox("add", &additive)) {
            DoOp(SetPartBlend{static_cast<std::int32_t>(i),
                              additive ? DrawBlend::Additive : DrawBlend::Normal});
        }
        // Alpha is in the top byte, followed by red, green and blue, while ImGui takes red first
        // and alpha last. 0x80FF4000 becomes 1.0, about 0.25, 0.0 and an alpha of about 0.50.
        const std::uint32_t t = R().parts[i].tint;
        float tint[4] = {static_cast<float>((t >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((t >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(t & 0xFF) / 255.0f,
                         static_cast<float>(t >> 24) / 255.0f};
        ImGui::ColorEdit4("tint", tint, ImGuiColorEditFlags_NoInputs);
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            // The clamp keeps one channel from spilling into the next. Rounding brings an
            // untouched value back exactly, so 64 / 255 * 255 gives 64, where cutting off the
            // fraction could give 63.
            const auto byte = [](float f) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
            };
            const std::uint32_t argb =
                byte(tint[3]) << 24 | byte(tint[0]) << 16 | byte(tint[1]) << 8 | byte(tint[2]);
            DoOp(SetPartTint{static_cast<std::int32_t>(i), argb});
        }
        ImGui::PopID();
    }
    // Below the rows, where it moves none of them.
    if (!parts.empty()) DrawRiggingPanel();
}

// Save ends the run only if it worked; after a refusal the question stays up, with the reason in
// the message. Discard ends it without writing the rig.
void DrawPrompt() {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 208, 64, 255));
    ImGui::TextUnformatted("Unsaved changes: save them first?");
    ImGui::PopStyleColor();
    if (ImGui::Button("Save")) {
        const bool saved = g_ed.doc->FromExport() ? SaveEdits(g_ed.saveAs) : SaveEdits();
        if (saved) g_ed.ends = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard")) g_ed.ends = true;
    ImGui::SameLine();
    if (ImGui::Button("Go on editing")) g_ed.asking = false;
}

// The clips: the one in hand picked from the list; a name typed for a new
// clip, a rename or a copy.
void DrawClipList() {
    const auto& clips = R().clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool current = ClipInHand() == static_cast<int>(i);
        if (ImGui::Selectable(clips[i].name.c_str(), current) && !current) {
            ChooseClip(static_cast<int>(i));
            // The picked key belongs to the clip just left.
            g_ed.key.reset();
        }
        ImGui::PopID();
    }
    ImGui::SetNextItemWidth(140.0f);
    ImGui::InputText("clip name", g_ed.clipName, sizeof g_ed.clipName);
    // Read as a button asks for it: nothing made each frame.
    const auto typed = [] { return std::string(g_ed.clipName); };
    const int clip = ClipInHand();
    if (ImGui::Button("New clip")) {
        // Counted before the edit, because the new clip is expected at the end: with 3 clips it is
        // chosen by index 3, and an empty name field makes it "clip3".
        const std::size_t count = clips.size();
        if (DoMade([&] {
                AddClip op;
                op.name =
                    typed().empty() ? std::string("clip").append(std::to_string(count)) : typed();
                return Operation(std::move(op));
            })) {
            ChooseClip(static_cast<int>(count));
        }
    }
    if (clip < 0) return;
    const auto c = static_cast<std::size_t>(clip);
    ImGui::SameLine();
    if (ImGui::Button("Rename")) {
        DoMade([&] {
            RenameClip op;
            op.clip = c;
            op.name = typed();
            return Operation(std::move(op));
        });
    }
    ImGui::SameLine();
    if (ImGui::Button("Duplicate")) {
        const std::size_t count = clips.size();
        if (DoMade([&] {
                DuplicateClip op;
                op.clip = c;
                op.name = typed().empty() ? clips[c].name + " copy" : typed();
                return Operation(std::move(op));
            })) {
            ChooseClip(static_cast<int>(count));
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete")) {
        if (DoMade([&] {
                DeleteClip op;
                op.clip = c;
                return Operation(std::move(op));
            })) {
            // The later clips have moved down by one, so the picked key is dropped and the first
            // clip, if there is one, is taken in hand.
            g_ed.key.reset();
            if (!R().clips.empty()) ChooseClip(0);
        }
    }
}

// Play and pause, the playhead, the clip's duration and loop.
void DrawTransport(std::size_t c) {
    const Clip& clip = R().clips[c];
    if (ImGui::Button(g_player.Playing() ? "Pause (Space)" : "Play (Space)")) TogglePlay();
    ImGui::SameLine();
    float time = Playhead();
    ImGui::SetNextItemWidth(-1.0f);
    // NoRoundToFormat keeps the full time under the pointer instead of one rounded to the three
    // decimals shown.
    if (ImGui::SliderFloat("##playhead", &time, 0.0f, clip.duration, "%.3f s",
                           ImGuiSliderFlags_NoRoundToFormat)) {
        // Playback would carry the playhead off again, so moving it by hand pauses first.
        if (g_player.Playing()) g_player.Pause();
        g_player.Seek(time);
    }
    float duration = clip.duration;
    ImGui::SetNextItemWidth(90.0f);
    ImGui::InputFloat("duration", &duration, 0.0f, 0.0f, "%.3f");
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        DoMade([&] {
            SetClipDuration op;
            op.clip = c;
            op.duration = duration;
            return Operation(std::move(op));
        });
    }
    ImGui::SameLine();
    bool loop = clip.loop;
    if (ImGui::Checkbox("loop", &loop)) {
        if (DoMade([&] {
                SetClipLoop op;
                op.clip = c;
                op.loop = loop;
                return Operation(std::move(op));
            })) {
            // EditorRigChanged has just put back the player's old flag, so the new one has to be
            // set here, after the edit.
            g_player.loop = loop;
        }
    }
    ImGui::SameLine();
    ImGui::Checkbox("onion skin", &g_ed.onion);
}

// The selected bone's keys as ticks, a row a channel, under the playhead's
// line: a click on a tick picks its key, anywhere else moves the playhead.
void DrawKeyTicks(std::size_t c) {
    const Clip& clip = R().clips[c];
    const int bone = Selected();
    if (bone < 0) {
        ImGui::TextUnformatted("Select a bone to see its keys; K keys it.");
        return;
    }
    constexpr float kRow = 14.0f;
    constexpr float kLabel = 64.0f;
    constexpr Channel kChannels[] = {Channel::Rotate, Channel::Translate, Channel::Scale};
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A narrow panel could leave no room at all, so 20 pixels is the least, which keeps the
    // divisions by `width` sound. A clip of no length counts as 1 second for the same reason.
    const float width = std::max(ImGui::GetContentRegionAvail().x - kLabel, 20.0f);
    const float length = clip.duration > 0.0f ? clip.duration : 1.0f;
    // From a time to a place on screen: with 400 pixels for a clip of 2 s, 0.5 s lies 100 pixels
    // right of the labels. The clicks below use the inverse.
    const auto x = [&](float time) { return at.x + kLabel + width * time / length; };
    // One unseen button covers all three rows and takes the mouse. IsItemDeactivated further down
    // asks about the latest item, so no other widget may come in between; drawing on the list does
    // not count as one.
    ImGui::InvisibleButton("##ticks", ImVec2(kLabel + width, kRow * 3.0f));
    const bool clicked = ImGui::IsItemClicked();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    bool picked = false;
    for (int row = 0; row < 3; ++row) {
        const float y = at.y + kRow * static_cast<float>(row);
        list->AddRectFilled(ImVec2(at.x + kLabel, y + 1.0f),
                            ImVec2(at.x + kLabel + width, y + kRow - 1.0f),
                            IM_COL32(40, 44, 60, 255));
        list->AddText(ImVec2(at.x, y), IM_COL32(200, 200, 200, 255), ChannelName(kChannels[row]));
        for (const Timeline& line : clip.timelines) {
            if (line.bone != bone || line.channel != kChannels[row]) continue;
            for (const Key& key : line.keys) {
                // A key is known by its bone, channel and exact time. Comparing floats for
                // equality works because the reference took its time from the key itself.
                const bool chosen = g_ed.key && g_ed.key->bone == bone &&
                                    g_ed.key->channel == line.channel && g_ed.key->time == key.time;
                const float kx = x(key.time);
                list->AddRectFilled(
                    ImVec2(kx - 3.0f, y + 2.0f), ImVec2(kx + 3.0f, y + kRow - 2.0f),
                    chosen ? IM_COL32(255, 208, 64, 255) : IM_COL32(180, 220, 255, 255));
                // The reach is 4 pixels each way, one more than half the tick's width. The search
                // goes on after a hit, so of two ticks in reach the one drawn last is picked.
                if (clicked && std::fabs(mouse.x - kx) <= 4.0f && mouse.y >= y &&
                    mouse.y < y + kRow) {
                    g_ed.key = KeyRef{bone, line.channel, key.time};
                    picked = true;
                }
            }
        }
    }
    // The picked key dragged in time: one step when it is let go, snapped to
    // the clip's frames (free with Shift).
    if (picked) {
        g_ed.keyDragged = true;
        // The time under the pointer, not the key's own. A press 2 pixels off the tick then does
        // not shift the key by those 2 pixels.
        g_ed.keyDragFrom = (mouse.x - at.x - kLabel) / width * length;
    }
    if (g_ed.keyDragged && ImGui::IsItemDeactivated()) {
        g_ed.keyDragged = false;
        const float delta = (mouse.x - at.x - kLabel) / width * length - g_ed.keyDragFrom;
        // Under 3 pixels the drag counts as a click. With 400 pixels for 2 s, 0.01 s is 2 pixels
        // and leaves the key alone, while 0.02 s is 4 pixels and moves it.
        if (g_ed.key && std::fabs(delta) * width / length >= 3.0f) {
            MoveKeys op;
            op.clip = c;
            op.keys = {*g_ed.key};
            op.delta = delta;
            op.snap = !ImGui::GetIO().KeyShift;
            const KeyRef was = *g_ed.key;
            if (DoOp(std::move(op))) {
                // The key picked still, where it now is.
                for (const Timeline& line : R().clips[c].timelines) {
                    if (line.bone != was.bone || line.channel != was.channel) continue;
                    // Snapping may put the key elsewhere than at was.time + delta, so the key
                    // nearest to that time is taken. `front` needs a timeline with at least one
                    // key.
                    float nearest = line.keys.front().time;
                    for (const Key& key : line.keys) {
                        if (std::fabs(key.time - (was.time + delta)) <
                            std::fabs(nearest - (was.time + delta))) {
                            nearest = key.time;
                        }
                    }
                    g_ed.key = KeyRef{was.bone, was.channel, nearest};
                }
            }
        }
    }
    const float head = x(Playhead());
    list->AddLine(ImVec2(head, at.y), ImVec2(head, at.y + kRow * 3.0f), IM_COL32(255, 80, 80, 255));
    // A click on the labels does not move the playhead, nor does one that picked a key.
    if (clicked && !picked && mouse.x >= at.x + kLabel) {
        if (g_player.Playing()) g_player.Pause();
        g_player.Seek(std::clamp((mouse.x - at.x - kLabel) / width, 0.0f, 1.0f) * length);
    }
}

// The picked key's curve to the next: straight, stepped, or a Bezier whose
// two handles are dragged in the box (or typed).
void DrawCurveEditor(std::size_t c) {
    if (!g_ed.key) return;
    const Key* found = nullptr;
    for (const Timeline& line : R().clips[c].timelines) {
        if (line.bone != g_ed.key->bone || line.channel != g_ed.key->channel) continue;
        for (const Key& key : line.keys) {
            if (key.time == g_ed.key->time) found = &key;
        }
    }
    if (found == nullptr) {
        // The key may have gone through an undo, or the clip in hand may have changed. With no key
        // at that exact time the choice is dropped.
        g_ed.key.reset();
        return;
    }
    ImGui::Text("key at %.3f s (%s)", found->time, ChannelName(g_ed.key->channel));
    ImGui::SameLine();
    if (ImGui::SmallButton("Copy")) {
        std::string error;
        const KeyRef ref = *g_ed.key;
        if (!CopyKeys(R().clips[c], {&ref, 1}, g_ed.copied, error)) Say(error);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Paste") && !g_ed.copied.empty()) {
        PasteKeys op;
        op.clip = c;
        op.time = Playhead();
        op.keys = g_ed.copied;
        DoOp(std::move(op));
        // Leaves at once because `found` points into the rig's keys, which the edit may have
        // replaced. The deletion below does the same.
        return;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Delete (Delete)")) {
        DeletePickedKey();
        return;
    }
    // Worked on as a copy; SetKeyCurve at the end is what puts it into the rig.
    Curve curve = found->curve;
    bool changed = false;
    int kind = static_cast<int>(curve.kind);
    changed |= ImGui::RadioButton("linear", &kind, static_cast<int>(CurveKind::Linear));
    ImGui::SameLine();
    changed |= ImGui::RadioButton("stepped", &kind, static_cast<int>(CurveKind::Stepped));
    ImGui::SameLine();
    // The starting handles are loaded only on a change to Bezier, so pressing the button again
    // keeps those already set.
    if (ImGui::RadioButton("Bezier", &kind, static_cast<int>(CurveKind::Bezier)) &&
        curve.kind != CurveKind::Bezier) {
        // An ease in and out to start from.
        curve = Curve{CurveKind::Bezier, 0.25f, 0.1f, 0.25f, 1.0f};
        changed = true;
    }
    curve.kind = static_cast<CurveKind>(kind);
    if (curve.kind == CurveKind::Bezier) {
        constexpr float kBox = 110.0f;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // From curve to screen, where y grows downwards. In the box of 110 pixels, (0, 0) is the
        // lower left corner and (0.5, 1) lies 55 pixels in along the top edge.
        const auto point = [&](float px, float py) {
            return ImVec2(at.x + px * kBox, at.y + (1.0f - py) * kBox);
        };
        ImGui::InvisibleButton("##curve", ImVec2(kBox, kBox));
        list->AddRectFilled(at, ImVec2(at.x + kBox, at.y + kBox), IM_COL32(30, 34, 48, 255));
        list->AddBezierCubic(point(0, 0), point(curve.x1, curve.y1), point(curve.x2, curve.y2),
                             point(1, 1), IM_COL32(255, 255, 255, 255), 1.5f);
        list->AddLine(point(0, 0), point(curve.x1, curve.y1), IM_COL32(255, 208, 64, 255));
        list->AddLine(point(1, 1), point(curve.x2, curve.y2), IM_COL32(255, 208, 64, 255));
        list->AddCircleFilled(point(curve.x1, curve.y1), 4.0f, IM_COL32(255, 208, 64, 255));
        list->AddCircleFilled(point(curve.x2, curve.y2), 4.0f, IM_COL32(255, 208, 64, 255));
        // Static because it has to last from the press to the release, which come on different
        // frames. It is 1 or 2 while a handle is held and -1 otherwise.
        static int handle = -1;  // the handle held in this drag
        if (ImGui::IsItemActivated()) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            const ImVec2 a = point(curve.x1, curve.y1);
            const ImVec2 b = point(curve.x2, curve.y2);
            const float da = (m.x - a.x) * (m.x - a.x) + (m.y - a.y) * (m.y - a.y);
            const float db = (m.x - b.x) * (m.x - b.x) + (m.y - b.y) * (m.y - b.y);
            handle = da <= db ? 1 : 2;
        }
        if (ImGui::IsItemDeactivated() && handle > 0) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            // x is held within 0 to 1, so the curve does not run backwards, while y may leave the
            // box to overshoot. Let go 11 pixels above the box, y is 121 / 110 = 1.1.
            const float hx = std::clamp((m.x - at.x) / kBox, 0.0f, 1.0f);
            const float hy = (at.y + kBox - m.y) / kBox;
            (handle == 1 ? curve.x1 : curve.x2) = hx;
            (handle == 1 ? curve.y1 : curve.y2) = hy;
            handle = -1;
            changed = true;
        }
        ImGui::SameLine();
        ImGui::BeginGroup();
        float handles[4] = {curve.x1, curve.y1, curve.x2, curve.y2};
        ImGui::SetNextItemWidth(150.0f);
        ImGui::InputFloat4("##handles", handles, "%.2f");
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            curve.x1 = std::clamp(handles[0], 0.0f, 1.0f);
            curve.y1 = handles[1];
            curve.x2 = std::clamp(handles[2], 0.0f, 1.0f);
            curve.y2 = handles[3];
            changed = true;
        }
        ImGui::TextUnformatted("x1 y1 x2 y2");
        ImGui::EndGroup();
    }
    if (changed) {
        const KeyRef ref = *g_ed.key;
        DoMade([&] {
            SetKeyCurve op;
            op.clip = c;
            op.key = ref;
            op.curve = curve;
            return Operation(std::move(op));
        });
    }
}

// Each part's tint and image as the clip shows them at the playhead, keyed
// there when changed; earlier and later key the draw order with the part
// moved.
void DrawPartKeys() {
    const auto& parts = R().parts;
    const PartsPose& shown = g_player.Parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const int part = static_cast<int>(i);
        ImGui::TextUnformatted(parts[i].name.c_str());
        ImGui::SameLine(120.0f);
        // The player's list may be shorter than the part list; the part's own tint then stands in.
        const std::uint32_t t = i < shown.tints.size() ? shown.tints[i] : parts[i].tint;
        float tint[4] = {static_cast<float>((t >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((t >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(t & 0xFF) / 255.0f,
                         static_cast<float>(t >> 24) / 255.0f};
        ImGui::ColorEdit4("tint", tint, ImGuiColorEditFlags_NoInputs);
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            const auto byte = [](float f) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
            };
            KeyPartTintHere(part, byte(tint[3]) << 24 | byte(tint[0]) << 16 | byte(tint[1]) << 8 |
                                      byte(tint[2]));
        }
        ImGui::SameLine();
        // The image falls back in the same way, with a hidden part shown as none, which is -1.
        const int image =
            i < shown.images.size() ? shown.images[i] : (parts[i].hidden ? -1 : parts[i].image);
        const auto& images = R().images;
        const char* name = image >= 0 && static_cast<std::size_t>(image) < images.size()
                               ? images[static_cast<std::size_t>(image)].name.c_str()
                               : "none";
        ImGui::SetNextItemWidth(100.0f);
        if (ImGui::BeginCombo("image", name)) {
            if (ImGui::Selectable("none", image < 0)) KeyPartImageHere(part, -1);
            for (std::size_t m = 0; m < images.size(); ++m) {
                ImGui::PushID(static_cast<int>(m));
                if (ImGui::Selectable(images[m].name.c_str(), image == static_cast<int>(m))) {
                    KeyPartImageHere(part, static_cast<int>(m));
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("earlier")) KeyDrawOrderHere(part, -1);
        ImGui::SameLine();
        if (ImGui::SmallButton("later")) KeyDrawOrderHere(part, 1);
        ImGui::PopID();
    }
}

void DrawAnimatePanel() {
    DrawClipList();
    // Asked for only after DrawClipList, whose buttons may have added, chosen or deleted a clip.
    const int clip = ClipInHand();
    if (clip < 0) {
        ImGui::TextUnformatted("No clip in hand: make one (New clip) to key.");
        return;
    }
    const auto c = static_cast<std::size_t>(clip);
    DrawTransport(c);
    DrawKeyTicks(c);
    DrawCurveEditor(c);
    if (!R().parts.empty() &&
        ImGui::CollapsingHeader("Part keys", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawPartKeys();
    }
}

}  // namespace

void DrawEditorPanel() {
    if (!g_ed.on) return;
    ImGuiIO& io = ImGui::GetIO();
    g_ed.typing = io.WantTextInput;
    // The question before the run ends comes first, where it is seen.
    if (g_ed.asking) DrawPrompt();
    ImGui::Text("Editing %s%s", EditedFile().c_str(), EditorUnsaved() ? " *" : "");
    // The history's steps and the memory they hold, against its bound.
    const CHistory& history = g_ed.doc->History();
    ImGui::Text("%s; %zu step%s, %.1f of %zu MiB",
                EditorUnsaved() ? "unsaved changes" : "no unsaved changes", history.Steps(),
                history.Steps() == 1 ? "" : "s", static_cast<double>(history.Bytes()) / (1 << 20),
                history.ByteBound() >> 20);
    // A copy for the radio buttons. The change itself goes through SetEditorMode, which also
    // settles a drag under way.
    int mode = g_ed.mode == EditMode::Setup ? 0 : 1;
    if (ImGui::RadioButton("Setup", &mode, 0)) SetEditorMode(EditMode::Setup);
    ImGui::SameLine();
    if (ImGui::RadioButton("Animate (Tab)", &mode, 1)) SetEditorMode(EditMode::Animate);
    if (ImGui::Button("Save (Ctrl+S)")) {
        g_ed.doc->FromExport() ? SaveEdits(g_ed.saveAs) : SaveEdits();
    }
    ImGui::SameLine();
    if (ImGui::Button("Undo")) Undo();
    ImGui::SameLine();
    if (ImGui::Button("Redo")) Redo();

    if (g_ed.recovered) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 208, 64, 255));
        ImGui::TextWrapped("A recovery file newer than the rig file holds unsaved edits.");
        ImGui::PopStyleColor();
        if (ImGui::Button("Recover them")) {
            g_ed.doc->Recover(std::move(*g_ed.recovered));
            // An optional still counts as set after its value is moved out. Without the reset the
            // panel would go on offering a rig that has been taken.
            g_ed.recovered.reset();
            EditorRigChanged();
            Say("recovered: save to keep them");
        }
        ImGui::SameLine();
        if (ImGui::Button("Ignore")) g_ed.recovered.reset();
    }
    if (g_ed.doc->FromExport()) {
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
    } else if (ImGui::CollapsingHeader("Timeline", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawAnimatePanel();
    }
    // Last, where they move none of the controls above.
    if (ImGui::Button("Save edits as script")) SaveEditScript();
    ImGui::SameLine();
    if (ImGui::Button("Export glTF")) ExportEditedGltf();
    ImGui::Separator();
}

void SetOnionSkin(bool shown) { g_ed.onion = shown; }

// Poses the ghost skeleton once for each entry of kOnionFrames and draws its bones, so the
// viewer's own skeleton keeps its pose. Nothing is drawn if the ghost's bone count does not match
// the stored rest pose.
void RenderOnionSkin(IDraw& draw) {
    if (!g_ed.on || !g_ed.onion || g_ed.mode != EditMode::Animate || !g_onion.skeleton) return;
    const int c = ClipInHand();
    if (c < 0 || g_onion.skeleton->Bones().size() != g_onion.rest.size()) return;
    const Clip& clip = R().clips[static_cast<std::size_t>(c)];
    CSkeletonEdit& skeleton = *g_onion.skeleton;
    const bool scaled = !skeleton.Scales().empty();
    for (const auto& frame : kOnionFrames) {
        // ClipTime takes the same loop flag as the playhead, so a ghost that falls outside the
        // clip is brought back in by the same rule.
        const double time =
            ClipTime(clip, Playhead() + frame.frames / clip.frameRate, g_player.loop);
        if (!SampleClip(clip, time, g_onion.rest, g_onion.pose)) return;
        for (std::size_t i = 0; i < g_onion.pose.size(); ++i) {
            skeleton.Angle(i) = g_onion.pose[i].angle;
            skeleton.OffsetX(i) = g_onion.pose[i].x;
            skeleton.OffsetY(i) = g_onion.pose[i].y;
            // Scales are written only where MakeOnionSkin has made room for them, so that none is
            // made in the middle of drawing.
            if (scaled) skeleton.Scale(i) = {g_onion.pose[i].scaleX, g_onion.pose[i].scaleY};
        }
        // The world transforms follow from the values just written, so they are worked out again
        // before each ghost is drawn.
        skeleton.UpdateTransforms();
        FaintDraw faint(draw, frame.colour);
        skeleton.Render(faint, g_viewer.view);
    }
}

}  // namespace skm
