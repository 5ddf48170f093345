#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/app/CommandLine.h"
#include "viewer/app/Scene.h"
#include "viewer/app/SceneCrowd.h"
#include "viewer/draw/View.h"

namespace skm {

// The run of the program over the scene (Scene.h, SceneCrowd.h) it shows.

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
    RecordForm recordForm = RecordForm::Animation;  // or a sprite sheet, or PNG files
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
    // What is drawn, instead of what the rig shows at first.
    std::optional<ShownLayers> show;
    // The scene's size, for a picture or a recording.
    int width = 800;
    int height = 600;
    // The rig is edited (Editor.h): closing the window asks first where it
    // has unsaved changes.
    bool edit = false;
};

// The engine's textures of the rig's images, made through g_hge once it is
// initiated, and g_parts bound to them; false, with the engine's reason in
// `error`, when one cannot be made. RunApp calls it.
bool MakeTextures(std::string& error);

// As MakeTextures, once the rig in use has been edited: the textures made
// before are kept for the images that are as they were.
bool RebindTextures(std::string& error);

// Creates and configures the engine, opens the window, builds the skeleton
// and runs the loop until Escape or the window is closed; on failure shows
// the engine's reason. Shuts the engine down and releases it on every path.
// With a picture file, draws one frame into it and ends, without a window.
int RunApp(const StartOptions& start = {});

}  // namespace skm
