#include "viewer/app/FrameCallbacks.h"

#include "skm/character/SolvePose.h"
#include "viewer/app/Editor.h"
#include "viewer/app/Scene.h"
#include "viewer/app/SceneCrowd.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/DrawMesh.h"
#include "viewer/draw/DrawSkeleton.h"
#include "viewer/draw/EnginePointer.h"

namespace skm {

namespace {

constexpr float kStep = 0.001f;

struct KeyBinding {
    int key;
    std::size_t bone;
    float step;
};

// Examined in this order.
constexpr KeyBinding kBindings[] = {
    {HGEK_1, 0, +kStep}, {HGEK_2, 0, -kStep}, {HGEK_3, 1, +kStep}, {HGEK_4, 1, -kStep},
    {HGEK_5, 2, +kStep}, {HGEK_6, 2, -kStep}, {HGEK_7, 3, +kStep}, {HGEK_8, 3, -kStep},
};

}  // namespace

bool FrameFunc() {
    // The editor asks first where there are unsaved changes.
    if (g_hge->Input_GetKeyState(HGEK_ESCAPE) && !EditorTyping() && EditorLetsEnd()) return true;
    // Keys typed into the editor's panel, or its rig at rest, pose nothing.
    if (EditorTyping() || (Editing() && EditorMode() == EditMode::Setup)) return false;
    // A rig may have fewer than four bones: keys for bones it lacks do nothing.
    const std::size_t bones = g_skeleton.Bones().size();
    for (const KeyBinding& binding : kBindings) {
        if (binding.bone < bones && g_hge->Input_GetKeyState(binding.key)) {
            RotateBone(binding.bone, binding.step);
        }
    }
    return false;
}

bool RenderFunc() {
    g_hge->Gfx_BeginScene(0);
    g_hge->Gfx_Clear(0);
    RenderScene(g_draw);
    g_hge->Gfx_EndScene();
    return true;
}

namespace {

// The crowd posed at this moment, each character drawn as the rig's own is
// (without the viewer's overlays), through the view moved to its cell.
void RenderCrowd(IDraw& draw, const MeshLook& look) {
    if (g_crowd.Empty()) return;
    g_crowd.Update(g_player.Current(), g_player.Time(), g_player.loop, g_ik.Constraints());
    const ViewOptions& shown = g_viewer.options;
    for (std::size_t i = 0; i < g_crowd.Size(); ++i) {
        const Point2D at = CrowdOffset(i);
        View view = g_viewer.view;
        view.x -= at.x;
        view.y -= at.y;
        if (shown.textures) {
            const PartsPose& parts = g_crowd.Parts(i);
            g_parts.Look(parts.tints, parts.images, parts.order);
            g_parts.Render(draw, view, g_crowd.Positions(i));
        }
        if (shown.bones) DrawSkeleton(draw, g_crowd.Skeleton(i), view);
        DrawMesh(draw, g_mesh, look, view, g_crowd.Positions(i));
    }
    // The rig's own character's look back, for it to be drawn in.
    const PartsPose& own = g_player.Parts();
    if (shown.textures) g_parts.Look(own.tints, own.images, own.order);
}

}  // namespace

void RenderScene(IDraw& draw) {
    // The pose as posed, then its constraints, switched and mixed as the
    // panel and the clip last set them.
    SolvePose(g_ik.Constraints(), {}, g_ik, g_skeleton);
    const ViewOptions& shown = g_viewer.options;
    RenderBehindScene(draw);
    ShowClipParts();
    g_mesh.Update();
    const MeshLook look{.edges = shown.meshEdges,
                        .vertices = shown.vertices,
                        .vertexColours = VertexColoursInUse()};
    RenderCrowd(draw, look);
    if (shown.textures) g_parts.Render(draw, g_viewer.view, g_mesh);
    if (shown.bones) g_skeleton.Render(draw, g_viewer.view);
    RenderOverSkeleton(draw);
    DrawMesh(draw, g_mesh, look, g_viewer.view);
    RenderEditorOverlay(draw);
}

void RotateBone(std::size_t bone, float step) {
    PoseByHand();
    ExplainPosing(bone);
    g_skeleton.Angle(bone) += step;
    g_skeleton.UpdateTransforms();
}

}  // namespace skm
