#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skm/anim/Player.h"
#include "skm/crowd/Crowd.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/Rig.h"
#include "viewer/draw/SkeletonEdit.h"
#include "viewer/draw/TexturedParts.h"
#include "viewer/draw/View.h"

namespace skm {

// The program-wide objects. g_skeleton is constructed before g_mesh, which
// keeps its address, and g_mesh is destroyed first. The skeleton has no bones
// until RunApp has initiated the engine.
extern CSkeletonEdit g_skeleton;
extern CSkinnedMesh g_mesh;
// The rig's clips, played on g_skeleton; with no clips it does nothing.
extern CAnimationPlayer g_player;
// The rig's constraints, solved on g_skeleton's pose before every picture.
extern CIkConstraints g_ik;
// The rig's textured parts, drawn from g_mesh with the engine's textures of
// the rig's images, made once the engine is initiated.
extern CTexturedParts g_parts;
// The other characters of a crowd, beside the rig's own, sharing g_mesh's
// bind data; empty without --crowd. Reset once g_skeleton is built.
extern CCrowd g_crowd;

// Hands the parts as g_player last set them (tints, images shown, draw
// order and deforms) to g_mesh and g_parts, where it has set them since they
// were last handed on. (A crowd's characters each play their own, handed to
// g_parts as each is drawn; g_mesh's bind data stays the rig's for them.)
void ShowClipParts();

// g_crowd made anew: `characters` - 1 instances beside the rig's own, in
// cells spaced by the rig's bounds; none for 1. RunApp calls it once
// g_skeleton is built.
void MakeCrowd(int characters);

// Where the crowd's `instance` stands from the rig's own character, which
// heads the grid: the crowd's cells are spaced by the rig's bounds.
Point2D CrowdOffset(std::size_t instance);

// The most memory a crowd's characters may take together: each owns its
// pose, its skinned positions and its scratch (CCrowd::BytesEach).
inline constexpr std::size_t kMaxCrowdBytes = std::size_t{256} << 20;

// What one character of `rig`'s crowd takes, in bytes.
std::size_t CrowdBytesEach(const Rig& rig);

inline constexpr int EXIT_STATUS_OK = 0;
// The engine could not be started, so the demo never opened.
inline constexpr int EXIT_STATUS_NO_ENGINE = 1;
// A rig file or a picture could not be read or written.
inline constexpr int EXIT_STATUS_FAILED = 1;
// The command line asked for something that is not there.
inline constexpr int EXIT_STATUS_USAGE = 2;

// How a run starts, past what the program does with no arguments.
struct StartOptions {
    // Starting angles, radians, by bone index: set once the skeleton is built.
    std::vector<std::pair<std::size_t, float>> pose;
    // Draw one frame into this PNG file instead of opening a window.
    std::string pictureFile;
    // Start with the viewer's panel shown.
    bool panel = false;
    // Start playing this clip (an index into the rig's clips; -1 for none)
    // at this time, in seconds.
    int clip = -1;
    double clipTime = 0.0;
    // Draw that clip into this animated picture instead, frame i at clipTime
    // + i / fps exactly, for this many frames.
    std::string recordFile;
    int fps = 30;
    int frames = 0;
    // The view to start with: this one, or else the rig's framing where
    // `fitView`, or else the standard view.
    std::optional<View> view;
    bool fitView = false;
    // Threads a large mesh is skinned on; 0 for every core.
    int threads = 0;
    // Characters shown, the rig's own and a crowd of the rest.
    int crowd = 1;
    // The scene's size, for a picture or a recording.
    int width = 800;
    int height = 600;
};

// Makes `rig` the one the program shows: g_skeleton and g_mesh are made
// anew from it (the skeleton gets its bones when RunApp builds it). Without
// a call, the built-in rig.
void UseRig(const Rig& rig);

// The rig the program shows: the last one given to UseRig, or the built-in.
const Rig& CurrentRig();

// RigBounds of CurrentRig, worked out the first time it is asked for and
// kept until UseRig: Home and the crowd frame by it without posing the rig
// again.
const WorldBounds& CurrentRigBounds();

// The engine's textures of the rig's images, made through g_hge once it is
// initiated, and g_parts bound to them; false, with the engine's reason in
// `error`, when one cannot be made. RunApp calls it.
bool MakeTextures(std::string& error);

// Creates and configures the engine, opens the window, builds the skeleton
// and runs the loop until Escape or the window is closed; on failure shows
// the engine's reason. Shuts the engine down and releases it on every path.
// With a picture file, draws one frame into it and ends, without a window.
int RunApp(const StartOptions& start = {});

}  // namespace skm
