#include "viewer/engine/SdlGui.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <cfloat>

namespace skm {

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 600.0f;
constexpr float kFontPixels = 14.0f;

// Fonts that cover far more than ImGui's own (Latin-1 only), first found
// first: Debian's fonts-dejavu-core, then fonts-noto-core.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// What names are likely to be written in: the Latin, Greek, Cyrillic,
// Armenian, Hebrew, Georgian and Vietnamese letters, punctuation, arrows,
// signs and shapes. (ImGui bakes every glyph asked for into its texture.)
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0530, 0x058F, 0x05B0,
    0x05FF, 0x10A0, 0x10FF, 0x1E00, 0x1FFF, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2100, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x25FF, 0,
};

// The first font found, or ImGui's own where none is.
void LoadFont(ImGuiIO& io) {
    for (const char* file : kFontFiles) {
        if (SDL_RWops* probe = SDL_RWFromFile(file, "rb")) {
            SDL_RWclose(probe);
            if (io.Fonts->AddFontFromFileTTF(file, kFontPixels, nullptr, kGlyphRanges) != nullptr) {
                return;
            }
        }
    }
    io.Fonts->AddFontDefault();
}

}  // namespace

bool SdlGui::Start(SDL_Window* window, SDL_Renderer* renderer, const char*& error) {
    if (started_) return true;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini left behind in the working folder
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    LoadFont(io);
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        ImGui::DestroyContext();
        error = "the GUI's SDL backend did not start";
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        error = "the GUI's renderer backend did not start";
        return false;
    }
    started_ = true;
    return true;
}

void SdlGui::Stop() {
    if (!started_) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    started_ = false;
}

void SdlGui::ProcessEvent(const SDL_Event& event) {
    if (started_) ImGui_ImplSDL2_ProcessEvent(&event);
}

bool SdlGui::HoldsPressAt(float x, float y) const {
    if (!started_) return false;
    // ImGui's own hover test runs in its next frame; the windows' places
    // from the last one are where they are drawn now.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0) return true;
    for (const ImGuiWindow* window : g.Windows) {
        if (!window->Active || window->Hidden ||
            (window->Flags & ImGuiWindowFlags_NoMouseInputs) != 0) {
            continue;
        }
        if (window->OuterRectClipped.Contains(ImVec2(x, y))) return true;
    }
    return false;
}

void SdlGui::Draw(hgeCallback panel, float mouseX, float mouseY, bool mouseInside) {
    if (!started_) return;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend measures the window and reads the mouse in window pixels;
    // the scene's coordinates are the ones that count here.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.MousePos = mouseInside ? ImVec2(mouseX, mouseY) : ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    if (panel != nullptr) panel();
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace skm
