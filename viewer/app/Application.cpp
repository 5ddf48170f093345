#include "viewer/app/Application.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "skm/rig/RigFile.h"
#include "viewer/app/Editor.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Panel.h"
#include "viewer/app/Scene.h"
#include "viewer/app/SceneCrowd.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/engine/HGE.h"
#include "viewer/engine/Platform.h"
#include "viewer/engine/SlowNotice.h"

namespace skm {

namespace {

int g_pictureFrames = 0;

// A picture is one frame: the first ends the loop once it has been drawn.
bool PictureFrameFunc() { return g_pictureFrames++ > 0; }

// A recording: frame i poses the clip at exactly start + i / fps, whatever
// the frames before did; the loop ends once the last has been drawn.
struct Recording {
    double start = 0.0;
    int fps = 30;
    int frames = 0;
    int next = 0;
    bool progress = false;  // standard error is a terminal
    bool shown = false;     // a progress line is on it
    std::chrono::steady_clock::time_point began;
    std::string file;
    int width = 800;
    int height = 600;
    std::chrono::steady_clock::time_point first;  // when the second frame was posed
};
Recording g_recording;

void ShowProgress() {
    Recording& r = g_recording;
    if (!r.progress) return;
    // Only once the recording takes more than a moment, then every frame.
    if (!r.shown && std::chrono::steady_clock::now() - r.began < kSlowNoticeAfter) {
        return;
    }
    std::fprintf(stderr, "\rRecording %s: frame %d of %d", r.file.c_str(), r.next, r.frames);
    if (r.next == r.frames) std::fputc('\n', stderr);
    std::fflush(stderr);
    r.shown = true;
}

// On a terminal, as the recording starts, what it will make and how long
// that will take, if more than a moment: timed by its second frame, as the
// first also starts the encoder and the disk.
void ShowPlan() {
    Recording& r = g_recording;
    const auto now = std::chrono::steady_clock::now();
    if (r.next == 1) r.first = now;
    if (!r.progress || r.next != 2) return;
    const double each = std::chrono::duration<double>(now - r.first).count();
    const double estimate = each * static_cast<double>(r.frames - 1);
    if (estimate < 0.5) return;
    char line[160];
    std::snprintf(line, sizeof line, "%d frames (%g s at %d fps) of %d x %d, about %.0f %s to make",
                  r.frames, static_cast<double>(r.frames) / r.fps, r.fps, r.width, r.height,
                  estimate < 90.0 ? std::ceil(estimate) : std::ceil(estimate / 60.0),
                  estimate < 90.0 ? "s" : "min");
    std::fprintf(stderr, "Recording %s: %s\n", r.file.c_str(), line);
    std::fflush(stderr);
}

bool RecordFrameFunc() {
    Recording& r = g_recording;
    if (r.next >= r.frames) return true;
    ShowPlan();
    g_player.Seek(r.start + static_cast<double>(r.next) / static_cast<double>(r.fps));
    ApplyClipPose();
    ++r.next;
    ShowProgress();
    return false;
}

}  // namespace

namespace {

// The engine's textures of the rig's images, by image, as made so far.
std::vector<CTexturedParts::Texture> g_textures;
std::vector<std::string> g_textureNames;  // of the images they were made of

}  // namespace

bool MakeTextures(std::string& error) {
    g_textures.clear();
    g_textureNames.clear();
    return RebindTextures(error);
}

bool RebindTextures(std::string& error) {
    const Rig& rig = CurrentRig();
    std::vector<CTexturedParts::Texture>& textures = g_textures;
    // An edit may have taken images away or changed them: those past the
    // first that differs are made again.
    std::size_t same = 0;
    while (same < textures.size() && same < rig.images.size() &&
           g_textureNames[same] == rig.images[same].name &&
           textures[same].width == rig.images[same].image.width &&
           textures[same].height == rig.images[same].image.height) {
        ++same;
    }
    for (std::size_t i = same; i < textures.size(); ++i) g_hge->Texture_Free(textures[i].handle);
    textures.resize(same);
    g_textureNames.resize(same);
    textures.reserve(rig.images.size());
    for (std::size_t i = same; i < rig.images.size(); ++i) {
        const RigImage& image = rig.images[i];
        const Image& picture = image.image;
        const HTEXTURE texture = g_hge->Texture_Create(picture.width, picture.height);
        std::uint32_t* pixels = texture != 0 ? g_hge->Texture_Lock(texture) : nullptr;
        if (pixels == nullptr) {
            error = "Cannot make a texture of the image " + ShownName(image.name) + " (" +
                    ShownName(image.file) + "): " + g_hge->System_GetErrorMessage();
            return false;
        }
        std::copy(picture.pixels.begin(), picture.pixels.end(), pixels);
        g_hge->Texture_Unlock(texture);
        textures.push_back({texture, picture.width, picture.height});
        g_textureNames.push_back(image.name);
    }
    g_parts.Bind(rig.parts, textures, rig.vertices.size(), rig.triangles);
    ShowClipPartsAnew();  // bound at rest: the clip's look to be shown again
    return true;
}

namespace {

// The engine's reason: in a message box for the window, and for a picture,
// asked for from a command line, on standard error there.
void ReportEngineError(bool picture) {
    if (picture) {
        std::fprintf(stderr, "Error: %s\n", g_hge->System_GetErrorMessage());
    } else {
        ShowErrorMessage(g_hge->System_GetErrorMessage(), "Error");
    }
}

}  // namespace

int RunApp(const StartOptions& start) {
    g_hge = hgeCreate(HGE_VERSION);
    if (g_hge == nullptr) {
        ShowErrorMessage("The engine does not offer version 1.80.", "Error");
        return EXIT_STATUS_NO_ENGINE;
    }

    g_hge->System_SetState(HGE_FRAMEFUNC, FrameFunc);
    g_hge->System_SetState(HGE_RENDERFUNC, RenderFunc);
    g_hge->System_SetState(HGE_TITLE, "Vexmor2D Skinned Mesh");
    g_hge->System_SetState(HGE_WINDOWED, true);
    g_hge->System_SetState(HGE_USESOUND, false);
    g_hge->System_SetState(HGE_HIDEMOUSE, false);
    g_hge->System_SetState(HGE_SHOWSPLASH, false);
    // The viewer's controls and panel, past the demo's own states.
    ResetViewer(start.panel);
    SetSkinningThreads(start.threads > 0 ? start.threads
                                         : static_cast<int>(std::thread::hardware_concurrency()));
    g_draw.SetScreenSize(static_cast<float>(start.width), static_cast<float>(start.height));
    if (start.width != 800 || start.height != 600) {
        g_hge->System_SetState(HGE_SCREENWIDTH, start.width);
        g_hge->System_SetState(HGE_SCREENHEIGHT, start.height);
    }
    if (start.view) {
        SetView(*start.view);
    } else if (start.fitView && start.crowd <= 1) {
        FitViewToRig();  // a crowd is framed once it is made
    }
    g_hge->Gui_SetCallbacks(ViewerUpdate, ViewerPanel);
    if (start.edit) g_hge->System_SetState(HGE_EXITFUNC, EditorLetsEnd);
    ShowGuiAsNeeded();
    const bool picture = !start.pictureFile.empty() || !start.recordFile.empty();
    if (!start.pictureFile.empty()) {
        g_pictureFrames = 0;
        g_hge->System_SetState(HGE_FRAMEFUNC, PictureFrameFunc);
        g_hge->System_SetState(HGE_PICTUREFILE, start.pictureFile.c_str());
    }
    if (!start.recordFile.empty()) {
        g_recording = Recording{start.clipTime,
                                start.fps,
                                start.frames,
                                0,
                                isatty(STDERR_FILENO) == 1,
                                false,
                                std::chrono::steady_clock::now(),
                                start.recordFile,
                                start.width,
                                start.height,
                                {}};
        g_hge->System_SetState(HGE_FRAMEFUNC, RecordFrameFunc);
        g_hge->System_SetState(HGE_RECORDFPS, start.fps);
        g_hge->System_SetState(HGE_RECORDFILE, start.recordFile.c_str());
        if (start.recordForm != RecordForm::Animation) {
            g_hge->System_SetState(HGE_RECORDAS, start.recordForm == RecordForm::Sheet
                                                     ? HGERECORD_SHEET
                                                     : HGERECORD_FRAMES);
            g_hge->System_SetState(HGE_RECORDFRAMES, start.frames);
        }
    }

    int status = EXIT_STATUS_OK;
    g_parts.Bind({}, {}, 0, {});  // no textures of an engine before this one
    if (g_hge->System_Initiate()) {
        std::string textureError;
        if (!MakeTextures(textureError)) {
            if (picture) {
                std::fprintf(stderr, "Error: %s\n", textureError.c_str());
            } else {
                ShowErrorMessage(textureError.c_str(), "Error");
            }
            status = EXIT_STATUS_FAILED;
        } else {
            g_skeleton.Init();
            g_player.Prepare(g_skeleton);
            MakeCrowd(start.crowd);
            ViewCrowd(!start.view && start.fitView);
            if (start.show) {
                ShowLayers(*start.show);
                ShowGuiAsNeeded();
            }
            for (const auto& [bone, angle] : start.pose) g_skeleton.Angle(bone) = angle;
            if (!start.pose.empty()) g_skeleton.UpdateTransforms();
            if (start.clip >= 0) {
                g_player.Play(start.clip, start.clipTime, g_skeleton, false);
                ApplyClipPose();
            }
            if (!g_hge->System_Start() && picture) {
                ReportEngineError(picture);
                status = EXIT_STATUS_FAILED;
            }
            // A pose that overflowed between the moments the loader checked.
            if (const std::uint64_t left = g_draw.LeftOut(); left > 0) {
                std::fprintf(stderr,
                             "Warning: %llu lines, squares and triangles were not drawn: the "
                             "pose put a point of each at an infinity or a NaN\n",
                             static_cast<unsigned long long>(left));
            }
        }
    } else {
        ReportEngineError(picture);
        status = EXIT_STATUS_NO_ENGINE;
    }
    g_parts.Bind({}, {}, 0, {});  // the engine's textures go with it
    g_textures.clear();
    g_textureNames.clear();
    g_crowd.Reset(g_mesh, g_skeleton, {}, {}, {}, 0);

    g_hge->System_Shutdown();
    g_hge->Release();
    g_hge = nullptr;
    return status;
}

}  // namespace skm
