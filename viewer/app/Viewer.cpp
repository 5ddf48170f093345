#include "viewer/app/Viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "skm/ik/IkSolver.h"
#include "skm/rig/RigBounds.h"
#include "skm/rig/RigFile.h"
#include "viewer/app/BonePicking.h"
#include "viewer/app/Camera.h"
#include "viewer/app/CommandLine.h"
#include "viewer/app/Editor.h"
#include "viewer/app/Scene.h"
#include "viewer/app/SceneCrowd.h"
#include "viewer/app/WeightColours.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/MapToScreen.h"

namespace skm {

ViewerState g_viewer;

namespace {

constexpr std::uint32_t kHighlight = 0xFFFFD040;     // amber
constexpr std::uint32_t kBindSkeleton = 0xFF505050;  // a dim grey
constexpr std::uint32_t kBindVertex = 0xFF2A5050;    // a dim cyan
constexpr float kJointHalfExtent = 5.0f;
constexpr float kVertexHalfExtent = 2.5f;
// A press this near a joint turns the bone to point at the pointer, with
// no offset: there the direction to the pointer means nothing yet.
constexpr float kOnTheJoint = 3.0f;

// The rest skeleton, for the bind pose, built when first drawn; and the
// weight colours, computed when first used. Each is remade when the rig
// the program shows is no longer the one it was made for.
std::optional<CSkeletonEdit> g_rest;
std::uint64_t g_restFor = 0;
std::vector<std::uint32_t> g_colours;
std::uint64_t g_coloursFor = 0;

const std::vector<std::uint32_t> kNoColours;

// The status line's text, made when the bone or constraint it names changes.
std::string g_status;

// A bone's name as messages show it, or its number.
std::string BoneName(std::int32_t bone) {
    const auto& names = CurrentRig().boneNames;
    const auto i = static_cast<std::size_t>(bone);
    return bone >= 0 && i < names.size() && !names[i].empty() ? ShownName(names[i])
                                                              : "bone " + std::to_string(bone);
}

// Draws everything in one colour: the skeleton's own drawing, dimmed.
class OneColourDraw final : public IDraw {
public:
    OneColourDraw(IDraw& to, std::uint32_t colour) : to_(to), colour_(colour) {}
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t) override {
        to_.DrawLine(x1, y1, x2, y2, colour_);
    }
    void DrawRect(float x, float y, float halfWidth, float halfHeight, std::uint32_t) override {
        to_.DrawRect(x, y, halfWidth, halfHeight, colour_);
    }
    void GetScreenSize(float& width, float& height) override { to_.GetScreenSize(width, height); }
    // Triangle by triangle, each recoloured on the stack.
    void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const std::int32_t> indices,
                       std::uint32_t, DrawBlend blend) override {
        static constexpr std::int32_t kCorners[3] = {0, 1, 2};
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            DrawVertex dim[3];
            for (std::size_t k = 0; k < 3; ++k) {
                dim[k] = vertices[static_cast<std::size_t>(indices[t + k])];
                dim[k].colour = colour_;
            }
            to_.DrawTriangles(dim, kCorners, 0, blend);
        }
    }

private:
    IDraw& to_;
    std::uint32_t colour_;
};

bool IsTarget(int bone) {
    for (const IkConstraint& c : g_ik.Constraints()) {
        if (c.target == bone) return true;
    }
    return false;
}

// A constraint's target moved so that the point pressed follows the
// pointer: its offset set in its parent's frame; its chain follows when the
// constraints are next solved.
void MoveTarget(std::size_t bone, ScreenPoint at) {
    const Point2D pointer = ToWorld(at, g_viewer.view);
    const Point2D joint = {pointer.x - g_viewer.grabX, pointer.y - g_viewer.grabY};
    const std::int32_t parent = g_skeleton.Bones()[bone].parent;
    const Point2D offset =
        parent < 0
            ? joint
            : TransformPoint(
                  AffineInverse(g_skeleton.Bones()[static_cast<std::size_t>(parent)].world), joint);
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    if (g_skeleton.OffsetX(bone) == offset.x && g_skeleton.OffsetY(bone) == offset.y) return;
    PoseByHand();
    g_skeleton.OffsetX(bone) = offset.x;
    g_skeleton.OffsetY(bone) = offset.y;
    g_skeleton.UpdateTransforms();
}

// The end of `bone` brought to the pointer by turning it and its ancestors,
// `ikChain` bones in all: two by the law of cosines, with the bend they have
// kept; more by cyclic descent. Only angles change.
void Reach(std::size_t bone, ScreenPoint at) {
    constexpr int kMaxChain = 8;
    std::array<std::size_t, kMaxChain> chain{};
    int length = 0;
    const int wanted = std::clamp(g_viewer.ikChain, 2, kMaxChain);
    for (std::int32_t b = static_cast<std::int32_t>(bone); b >= 0 && length < wanted;
         b = g_skeleton.Bones()[static_cast<std::size_t>(b)].parent) {
        chain[static_cast<std::size_t>(length++)] = static_cast<std::size_t>(b);
    }
    std::reverse(chain.begin(), chain.begin() + length);  // from the root end
    const Point2D target = ToWorld(at, g_viewer.view);
    PoseByHand();
    if (length == 2) {
        const float turn =
            std::remainder(g_skeleton.Bones()[chain[1]].angle, 2.0f * std::numbers::pi_v<float>);
        SolveTwoBone(g_skeleton, chain[0], chain[1], target, turn < 0.0f ? -1 : 1, 1.0f);
    } else {
        SolveChain(g_skeleton, {chain.data(), static_cast<std::size_t>(length)}, target);
    }
}

// A reach turns the bone and its ancestors, `ikChain` in all: the first of
// them a constraint sets is said.
void ExplainReach(std::size_t bone) {
    std::int32_t b = static_cast<std::int32_t>(bone);
    for (int n = 0; b >= 0 && n < g_viewer.ikChain; ++n) {
        if (ConstraintSetting(static_cast<std::size_t>(b)) >= 0) {
            ExplainPosing(static_cast<std::size_t>(b));
            return;
        }
        b = g_skeleton.Bones()[static_cast<std::size_t>(b)].parent;
    }
}

void PickAndDrag() {
    float x = 0.0f;
    float y = 0.0f;
    g_hge->Input_GetMousePos(&x, &y);
    const ScreenPoint at = {x, y};
    if (g_hge->Input_KeyDown(HGEK_LBUTTON) && g_hge->Input_GetKeyState(HGEK_SHIFT)) {
        g_viewer.selected = PickBoneEnd(g_skeleton, at, g_viewer.view);
        g_viewer.dragging = g_viewer.reaching = g_viewer.selected >= 0;
        g_viewer.moving = false;
        return;
    }
    if (g_hge->Input_KeyDown(HGEK_LBUTTON)) {
        g_viewer.reaching = false;
        g_viewer.selected = PickBone(g_skeleton, at, g_viewer.view);
        g_viewer.dragging = g_viewer.selected >= 0;
        g_viewer.moving = g_viewer.dragging && IsTarget(g_viewer.selected);
        if (g_viewer.moving) {
            const Point2D pointer = ToWorld(at, g_viewer.view);
            const Matrix2D& w =
                g_skeleton.Bones()[static_cast<std::size_t>(g_viewer.selected)].world;
            g_viewer.grabX = pointer.x - w.m02;
            g_viewer.grabY = pointer.y - w.m12;
        } else if (g_viewer.dragging) {
            const int b = g_viewer.selected;
            g_viewer.grabOffset = DistanceFromJoint(g_skeleton, b, at, g_viewer.view) < kOnTheJoint
                                      ? 0.0f
                                      : DirectionFromJoint(g_skeleton, b, at, g_viewer.view) -
                                            BoneDirection(g_skeleton, b);
        }
        return;  // a press alone moves nothing
    }
    if (!g_viewer.dragging) return;
    // Where the pointer is counts in the frame the button comes up too: a
    // last move and the release often arrive together.
    if (!g_hge->Input_GetKeyState(HGEK_LBUTTON)) g_viewer.dragging = false;
    const int b = g_viewer.selected;
    if (g_viewer.moving) {
        MoveTarget(static_cast<std::size_t>(b), at);
        return;
    }
    if (g_viewer.reaching) {
        ExplainReach(static_cast<std::size_t>(b));
        Reach(static_cast<std::size_t>(b), at);
        return;
    }
    if (DistanceFromJoint(g_skeleton, b, at, g_viewer.view) < 1.0f) return;  // no direction
    const float angle = AngleToPointAt(g_skeleton, b, at, g_viewer.grabOffset, g_viewer.view);
    float& current = g_skeleton.Angle(static_cast<std::size_t>(b));
    if (current == angle) return;
    PoseByHand();
    ExplainPosing(static_cast<std::size_t>(b));
    current = angle;
    g_skeleton.UpdateTransforms();
}

// The wheel zooms about the pointer, the right or middle button drags the
// view, Home frames the rig again.
void MoveView() {
    float x = 0.0f;
    float y = 0.0f;
    g_hge->Input_GetMousePos(&x, &y);
    float width = 0.0f;
    float height = 0.0f;
    g_draw.GetScreenSize(width, height);
    if (const int notches = g_hge->Input_GetMouseWheel(); notches != 0) {
        g_viewer.view = g_viewer.view.ZoomedAbout(ScreenCentre(width, height), {x, y},
                                                  std::pow(kZoomPerNotch, notches));
    }
    const bool held =
        g_hge->Input_GetKeyState(HGEK_RBUTTON) || g_hge->Input_GetKeyState(HGEK_MBUTTON);
    if (held && g_viewer.panning) {
        g_viewer.view = g_viewer.view.Panned(x - g_viewer.panFromX, y - g_viewer.panFromY);
    }
    g_viewer.panning = held;
    g_viewer.panFromX = x;
    g_viewer.panFromY = y;
    if (g_hge->Input_KeyDown(HGEK_HOME)) FitViewToRig();
}

// The rig's clips: time moves on; then Space plays and pauses, Left and
// Right step a frame while paused, Page Up and Page Down choose the clip
// before and after; and the pose of this moment is set. (Time first, so
// that a frame that switches shows the pose it switches from.)
void PlayClips() {
    g_player.Advance(g_hge->Timer_GetDelta());
    if (g_hge->Input_KeyDown(HGEK_SPACE)) TogglePlay();
    if (!g_player.Playing()) {
        if (g_hge->Input_KeyDown(HGEK_LEFT)) g_player.Step(-1);
        if (g_hge->Input_KeyDown(HGEK_RIGHT)) g_player.Step(+1);
    }
    const int count = static_cast<int>(g_player.Clips().size());
    const int current = std::max(g_player.Current(), 0);
    if (g_hge->Input_KeyDown(HGEK_PGUP)) ChooseClip((current + count - 1) % count);
    if (g_hge->Input_KeyDown(HGEK_PGDN)) ChooseClip((current + 1) % count);
    ApplyClipPose();
}

}  // namespace

void ResetViewer(bool panelShown) {
    g_viewer = ViewerState{};
    g_viewer.panelShown = panelShown;
    if (!CurrentRig().parts.empty()) {
        g_viewer.options.vertices = false;
        g_viewer.options.meshEdges = false;
    }
}

void ShowLayers(const ShownLayers& layers) {
    ViewOptions& o = g_viewer.options;
    o.textures = layers.textures;
    o.bones = layers.bones;
    o.vertices = layers.vertices || layers.weights;
    o.meshEdges = layers.edges;
    o.weightColours = layers.weights;
    o.boneNames = layers.names;
    o.bindPose = layers.bind;
}

void FitViewToRig() {
    float width = 0.0f;
    float height = 0.0f;
    g_draw.GetScreenSize(width, height);
    const WorldBounds& rig = CurrentRigBounds();
    WorldBounds scene = rig;  // and the crowd's, each the rig's moved to its cell
    for (std::size_t instance = 0; !rig.empty && instance < g_crowd.Size(); ++instance) {
        const Point2D at = CrowdOffset(instance);
        scene.Add(rig.minX + at.x, rig.minY + at.y);
        scene.Add(rig.maxX + at.x, rig.maxY + at.y);
    }
    g_viewer.view =
        FramingViewBeside(scene, width, height, g_viewer.panelShown ? kPanelX + kPanelWidth : 0.0f);
}

void SetView(const View& view) { g_viewer.view = view; }

void ViewCrowd(bool fit) {
    if (g_crowd.Empty()) return;
    if (!CurrentRig().parts.empty()) g_viewer.options.bones = false;
    if (fit) FitViewToRig();
}

void ShowGuiAsNeeded() {
    g_hge->Gui_SetShown(g_viewer.panelShown || g_viewer.options.boneNames ||
                        g_viewer.statusSeconds > 0.0f);
}

int ConstraintSetting(std::size_t bone) {
    const auto constraints = g_ik.Constraints();
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        const IkConstraint& k = constraints[c];
        if (!k.enabled || !(k.mix > 0.0f)) continue;
        for (int i = 0; i < k.count && i < 2; ++i) {
            if (k.bones[i] == static_cast<std::int32_t>(bone)) return static_cast<int>(c);
        }
    }
    return -1;
}

void ExplainPosing(std::size_t bone) {
    const int c = ConstraintSetting(bone);
    if (c < 0) return;
    const bool shown = g_viewer.statusSeconds > 0.0f;
    g_viewer.statusSeconds = kStatusSeconds;
    if (!shown || g_viewer.statusBone != static_cast<int>(bone) || g_viewer.statusConstraint != c) {
        g_viewer.statusBone = static_cast<int>(bone);
        g_viewer.statusConstraint = c;
        const IkConstraint& k = g_ik.Constraints()[static_cast<std::size_t>(c)];
        const std::string name = k.name.empty() ? std::to_string(c) : ShownName(k.name);
        g_status = BoneName(static_cast<std::int32_t>(bone)) + " is set by IK constraint " + name +
                   ": to pose it, drag its target " + BoneName(k.target) +
                   ", or switch the constraint off";
    }
    if (!shown) ShowGuiAsNeeded();
}

const char* ViewerStatus() { return g_viewer.statusSeconds > 0.0f ? g_status.c_str() : ""; }

bool ViewerUpdate() {
    // The editor's keys and mouse first: in Setup mode the mouse is its.
    const bool editing = Editing();
    const bool editorMouse = editing && EditorUpdate();
    if (editing && EditorEnds()) return true;
    if (g_viewer.statusSeconds > 0.0f) {
        g_viewer.statusSeconds -= g_hge->Timer_GetDelta();
        if (!(g_viewer.statusSeconds > 0.0f)) ShowGuiAsNeeded();
    }
    if (g_hge->Input_KeyDown(HGEK_F1) && !EditorTyping()) {
        // A view the rig was framed in is framed again for the room the
        // panel leaves; one the user moved stays where it is.
        const View before = g_viewer.view;
        FitViewToRig();
        const bool framed = g_viewer.view == before;
        g_viewer.view = before;
        g_viewer.panelShown = !g_viewer.panelShown;
        ShowGuiAsNeeded();
        if (framed) FitViewToRig();
    }
    if (g_hge->Input_KeyDown(HGEK_R) && !EditorTyping() && !editorMouse) ResetPose();
    MoveView();
    if (!editorMouse) PickAndDrag();
    if (g_player.HasClips() && !editorMouse) PlayClips();
    g_crowd.Advance(g_hge->Timer_GetDelta());
    return false;
}

void PoseByHand() {
    if (g_player.Playing()) g_player.Pause();
}

void TogglePlay() {
    if (g_player.Playing()) {
        g_player.Pause();
        g_player.Seek(g_player.Time());  // shows the moment it stopped at
    } else {
        g_player.Resume(g_skeleton);
    }
}

void ChooseClip(int clip) {
    const bool playing = g_player.Playing();
    g_player.Play(clip, 0.0, g_skeleton, playing);
    if (!playing) g_player.Pause();  // shown at its start, still paused
}

void ResetPose() {
    g_player.Stop();
    g_ik.Reset(CurrentRig().ik);  // the constraints' mixes and switches as the rig has them
    const auto& rest = CurrentRig().bones;
    const bool scaled = !g_skeleton.Scales().empty();
    for (std::size_t i = 0; i < g_skeleton.Bones().size() && i < rest.size(); ++i) {
        g_skeleton.Angle(i) = rest[i].angle;
        g_skeleton.OffsetX(i) = rest[i].x;
        g_skeleton.OffsetY(i) = rest[i].y;
        if (scaled) g_skeleton.Scale(i) = {rest[i].scaleX, rest[i].scaleY};
    }
    if (!g_skeleton.Bones().empty()) g_skeleton.UpdateTransforms();
    g_viewer.selected = -1;
    g_viewer.dragging = false;
}

void RenderBehindScene(IDraw& draw) {
    RenderOnionSkin(draw);
    if (!g_viewer.options.bindPose || g_skeleton.Bones().empty()) return;
    if (!g_rest || g_restFor != g_skeleton.BindStamp()) {
        g_rest.emplace(CurrentRig().bones, CurrentRig().bind);
        g_rest->Init();
        g_restFor = g_skeleton.BindStamp();
    }
    OneColourDraw dim(draw, kBindSkeleton);
    g_rest->Render(dim, g_viewer.view);
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    for (const MeshVertex& v : g_mesh.Vertices()) {
        const ScreenPoint p = g_viewer.view.ToScreen(centre, v.x, v.y);
        draw.DrawRect(p.x, p.y, kVertexHalfExtent, kVertexHalfExtent, kBindVertex);
    }
}

void RenderOverSkeleton(IDraw& draw) {
    const auto bones = g_skeleton.Bones();
    if (g_viewer.selected < 0 || static_cast<std::size_t>(g_viewer.selected) >= bones.size())
        return;
    const auto b = static_cast<std::size_t>(g_viewer.selected);
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    const View& view = g_viewer.view;
    const ScreenPoint joint = view.ToScreen(centre, bones[b].joint.m02, bones[b].joint.m12);
    for (std::size_t i = b + 1; i < bones.size(); ++i) {
        if (bones[i].parent != static_cast<std::int32_t>(b)) continue;
        const ScreenPoint child = view.ToScreen(centre, bones[i].joint.m02, bones[i].joint.m12);
        draw.DrawLine(joint.x, joint.y, child.x, child.y, kHighlight);
    }
    if (b < g_skeleton.HasChildren().size() && !g_skeleton.HasChildren()[b]) {
        const Point2D tip = TransformPoint(bones[b].world, g_skeleton.TipOf(b));
        const ScreenPoint end = view.ToScreen(centre, tip.x, tip.y);
        draw.DrawLine(joint.x, joint.y, end.x, end.y, kHighlight);
    }
    draw.DrawRect(joint.x, joint.y, kJointHalfExtent, kJointHalfExtent, kHighlight);
}

const std::vector<std::uint32_t>& VertexColoursInUse() {
    if (!g_viewer.options.weightColours) return kNoColours;
    if (g_coloursFor != g_skeleton.BindStamp() ||
        g_colours.size() != g_mesh.SkinnedPositions().size()) {
        g_colours = WeightColours(g_mesh.Vertices());
        g_coloursFor = g_skeleton.BindStamp();
    }
    return g_colours;
}

}  // namespace skm
