#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/draw/IDraw.h"
#include "viewer/draw/View.h"

namespace skm {

// The viewer's own controls, over the demo's keys: F1 shows and hides the
// panel, R puts the pose back, the left mouse button picks a bone and turns
// it to follow the pointer, the wheel zooms about the pointer, the right or
// middle button drags the view, Home frames the rig again, and, where the
// rig has clips, Space, Left, Right, Page Up and Page Down play them. All of it reaches the engine
// through g_hge, like the rest of the program.

// What is drawn. A rig with textured parts starts with its pictures and
// bones alone; any other with its bones, vertex squares and edges.
struct ViewOptions {
    bool textures = true;        // the parts' pictures, where the rig has any
    bool bones = true;           // the skeleton
    bool vertices = true;        // a square at every vertex
    bool weightColours = false;  // vertex squares in their bones' colours
    bool bindPose = false;       // the rest skeleton and bind positions, faint, behind
    bool boneNames = false;      // the rig's bone names beside their joints
    bool meshEdges = true;       // the triangles' edges, where the rig has any
};

// What --show asks for, instead of what the rig shows at first.
struct ShownLayers;
void ShowLayers(const ShownLayers& layers);

struct ViewerState {
    bool panelShown = false;
    ViewOptions options;
    // The view the scene is drawn through; while the right or middle button
    // drags it, where the pointer was in the frame before.
    View view;
    bool panning = false;
    float panFromX = 0.0f;
    float panFromY = 0.0f;
    int selected = -1;  // the bone picked last, highlighted; -1 for none
    bool dragging = false;
    float grabOffset = 0.0f;  // direction to the pointer less the bone's, at the press
    // A constraint's target is moved, not turned: where the pointer was from
    // its joint at the press, in world units.
    bool moving = false;
    float grabX = 0.0f;
    float grabY = 0.0f;
    // With Shift, a bone's end dragged over a chain of it and its ancestors,
    // `ikChain` bones long (2 to 8, set in the panel).
    bool reaching = false;
    int ikChain = 2;
    // A bone posed by hand that a constraint sets, and that constraint: the
    // status line saying so is shown for this many seconds more.
    float statusSeconds = 0.0f;
    int statusBone = -1;
    int statusConstraint = -1;
};

// Where the panel first opens, and its size: the strip at the screen's left
// it covers, beside which the rig is framed while it is shown.
inline constexpr float kPanelX = 8.0f;
inline constexpr float kPanelY = 8.0f;
inline constexpr float kPanelWidth = 330.0f;
inline constexpr float kPanelHeight = 584.0f;
// How long the status line stays once nothing says it again.
inline constexpr float kStatusSeconds = 3.0f;

extern ViewerState g_viewer;

// Back to the start: panel hidden (or shown), options as the rig in use
// starts with, the standard view, nothing picked.
void ResetViewer(bool panelShown);

// The view that frames the rig in use and its clips (FramingView), on the
// screen g_draw reports, beside the panel while it is shown
// (FramingViewBeside).
void FitViewToRig();

// The view the scene is drawn through from now on.
void SetView(const View& view);

// Once the crowd is made (none: nothing): a crowd of pictures shows its
// pictures alone, as a thousand skeletons drawn over them would hide them
// (the panel shows them again), and is framed where `fit`.
void ViewCrowd(bool fit);

// The engine's update callback, run before FrameFunc every frame: F1, R
// and the mouse. Never ends the run.
bool ViewerUpdate();

// Every bone back to the rig's rest pose (angle, offset and scale),
// transforms recomputed, playback stopped and the selection cleared: the
// starting picture again.
void ResetPose();

// Posing by hand (keys, sliders, the mouse) pauses a clip that plays, so
// that the pose set is the one on screen; playing again fades from it.
void PoseByHand();

// Space: a clip playing pauses where it is, showing that moment; one paused
// plays on, fading from the pose on screen (the first clip if none is in
// hand).
void TogglePlay();

// Makes `clip` the one in hand, from its start: crossfaded into while
// playing, shown at once while paused.
void ChooseClip(int clip);

// Whether the GUI must run: for the panel, the bone names or the status line.
void ShowGuiAsNeeded();

// The rig's first constraint that sets `bone`'s angle (switched on, its mix
// above 0, the bone in its chain), or -1: posing the bone by hand, the
// constraint turns it back.
int ConstraintSetting(std::size_t bone);

// Posing `bone` by hand (a key, a slider, a drag): where a constraint sets
// it, the status line says so, and how to pose it instead.
void ExplainPosing(std::size_t bone);

// The status line, or "" when there is none to show.
const char* ViewerStatus();

// What the viewer adds to the scene, around the demo's own drawing: behind
// it the bind pose, over the skeleton the picked bone. Nothing by default.
void RenderBehindScene(IDraw& draw);
void RenderOverSkeleton(IDraw& draw);

// The colours the mesh's squares take: empty unless weight colours are on.
const std::vector<std::uint32_t>& VertexColoursInUse();

}  // namespace skm
