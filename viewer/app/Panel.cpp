#include "viewer/app/Panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "skm/anim/Sampler.h"
#include "skm/rig/RigFile.h"
#include "viewer/app/Editor.h"
#include "viewer/app/Scene.h"
#include "viewer/app/SceneCrowd.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/MapToScreen.h"

namespace skm {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kToDegrees = 180.0f / kPi;
// Frame times kept for the graph: the last this many.
constexpr int kFrameHistory = 120;

// Milliseconds a frame took, for the frames the panel was shown in, oldest
// first from `next`.
std::array<float, kFrameHistory> g_frameMs{};
int g_next = 0;
int g_samples = 0;  // frames timed so far, up to the history's length

// The engine's measure, which leaves out any time the window could not be
// seen: a frame however slow is shown, and a first frame (0) is none.
void TimeFrame() {
    const float seconds = g_hge->Timer_GetDelta();
    if (!(seconds > 0.0f)) return;
    g_frameMs[static_cast<std::size_t>(g_next)] = seconds * 1000.0f;
    g_next = (g_next + 1) % kFrameHistory;
    g_samples = std::min(g_samples + 1, kFrameHistory);
}

// The rows' labels: the bone names as messages show them, so that a control
// character cannot break a row, or "bone N". Made once per rig, not per frame.
std::vector<std::string> g_labels;
std::uint64_t g_labelsFor = 0;

const char* BoneLabel(std::size_t bone) {
    if (g_labelsFor != g_skeleton.BindStamp() || g_labels.size() != g_skeleton.Bones().size()) {
        const auto& names = CurrentRig().boneNames;
        g_labels.clear();
        for (std::size_t i = 0; i < g_skeleton.Bones().size(); ++i) {
            g_labels.push_back(i < names.size() && !names[i].empty() ? ShownName(names[i])
                                                                     : "bone " + std::to_string(i));
        }
        g_labelsFor = g_skeleton.BindStamp();
    }
    return bone < g_labels.size() ? g_labels[bone].c_str() : "";
}

void DrawBoneNames() {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    float width = 0.0f;
    float height = 0.0f;
    g_draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    const auto bones = g_skeleton.Bones();
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const ScreenPoint p =
            g_viewer.view.ToScreen(centre, bones[i].joint.m02, bones[i].joint.m12);
        list->AddText(ImVec2(p.x + 7.0f, p.y - 18.0f), IM_COL32(255, 230, 140, 255), BoneLabel(i));
    }
}

void DrawFigures() {
    ImGui::Text("%zu bones, %zu vertices, %zu triangles", g_skeleton.Bones().size(),
                g_mesh.SkinnedPositions().size(), g_mesh.Triangles().size());
    if (!g_crowd.Empty()) {
        // The others of the crowd, posed and skinned; the rig's own
        // character is the frame time's.
        const double ms = g_crowd.LastUpdateSeconds() * 1e3;
        ImGui::Text("crowd of %zu: %.2f ms, %.1f us each, %d threads", g_crowd.Size() + 1, ms,
                    ms * 1e3 / static_cast<double>(g_crowd.Size()), SkinningThreads());
    }
    if (g_samples == 0) {
        ImGui::TextUnformatted("frame time: from the second frame on");
    } else {
        const float last = PanelLastFrameMs();
        float total = 0.0f;
        for (float ms : g_frameMs) total += ms;
        const float mean = total / static_cast<float>(g_samples);
        ImGui::Text("frame %.2f ms, %.0f frames per second", last,
                    mean > 0.0f ? 1000.0f / mean : 0.0f);
    }
    const float highest = *std::max_element(g_frameMs.begin(), g_frameMs.end());
    // The width the panel has: this ImGui takes no negative width for "fill".
    ImGui::PlotLines("##frame times", g_frameMs.data(), kFrameHistory, g_next, nullptr, 0.0f,
                     std::max(highest, 20.0f), ImVec2(ImGui::GetContentRegionAvail().x, 40.0f));
}

// Rows kept as they were for a rig without textures: a row more only for
// a rig that has textures or edges to show.
void DrawToggles() {
    ViewOptions& o = g_viewer.options;
    ImGui::Checkbox("Weight colours", &o.weightColours);
    ImGui::SameLine();
    ImGui::Checkbox("Bind pose", &o.bindPose);
    ImGui::Checkbox("Bones", &o.bones);
    ImGui::SameLine();
    ImGui::Checkbox("Vertices", &o.vertices);
    ImGui::SameLine();
    if (ImGui::Checkbox("Bone names", &o.boneNames)) ShowGuiAsNeeded();
    if (!g_parts.Empty()) {
        ImGui::Checkbox("Textures", &o.textures);
        if (!g_mesh.Triangles().empty()) ImGui::SameLine();
    }
    if (!g_mesh.Triangles().empty()) ImGui::Checkbox("Mesh edges", &o.meshEdges);
    ImGui::Text("zoom %.3g (%.4g pixels a unit)", g_viewer.view.scale / View{}.scale,
                g_viewer.view.scale);
    ImGui::SameLine();
    if (ImGui::Button("Fit (Home)")) FitViewToRig();
    if (ImGui::Button("Reset pose")) ResetPose();
    ImGui::SameLine();  // on the button's row, so the rows below keep their places
    bool dual = g_mesh.Skinning() == SkinningMethod::DualComplex;
    if (ImGui::Checkbox("Dual-complex skinning", &dual)) {
        g_mesh.SetSkinning(dual ? SkinningMethod::DualComplex : SkinningMethod::Linear);
    }
}

// The constraints' names as shown, and the mark of a bone one sets: made
// once per rig.
std::vector<std::string> g_ikLabels;
std::vector<std::string> g_ikMarks;
std::uint64_t g_ikLabelsFor = 0;

void MakeIkLabels() {
    const auto constraints = g_ik.Constraints();
    if (g_ikLabelsFor == g_skeleton.BindStamp() && g_ikLabels.size() == constraints.size()) return;
    g_ikLabels.clear();
    g_ikMarks.clear();
    for (const IkConstraint& c : constraints) {
        g_ikLabels.push_back(ShownName(c.name));
        g_ikMarks.push_back("IK: " + g_ikLabels.back());
    }
    g_ikLabelsFor = g_skeleton.BindStamp();
}

const char* IkLabel(std::size_t constraint) {
    MakeIkLabels();
    return constraint < g_ikLabels.size() ? g_ikLabels[constraint].c_str() : "";
}

const char* IkMark(std::size_t constraint) {
    MakeIkLabels();
    return constraint < g_ikMarks.size() ? g_ikMarks[constraint].c_str() : "";
}

// `text` on the rest of the line, cut short with "..." where it would pass
// the panel's edge.
void TextWithin(const char* text) {
    const float room = ImGui::GetContentRegionAvail().x;
    const char* end = text + std::strlen(text);
    if (ImGui::CalcTextSize(text, end).x <= room) {
        ImGui::TextUnformatted(text, end);
        return;
    }
    const float dots = ImGui::CalcTextSize("...").x;
    while (end > text && ImGui::CalcTextSize(text, end).x + dots > room) --end;
    // Not within a character: back to the start of the one cut.
    while (end > text && (static_cast<unsigned char>(*end) & 0xC0) == 0x80) --end;
    ImGui::TextUnformatted(text, end);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted("...");
}

// A value shown to `places` decimals: 0 rather than -0 where it rounds to it.
float Shown(float value, int places) {
    return std::fabs(value) < 0.5f * std::pow(10.0f, -static_cast<float>(places)) ? 0.0f : value;
}

void DrawSliders() {
    const auto bones = g_skeleton.Bones();
    // The columns: the name, the slider, then the degrees (or the constraint
    // that sets the bone); the slider narrower where the degrees would not
    // fit beside it, as with a scroll bar.
    constexpr float kSliderAt = 122.0f;
    const float degrees = ImGui::CalcTextSize("-180.0 deg").x;
    const float sliderWidth = std::clamp(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                             kSliderAt - ImGui::GetStyle().ItemSpacing.x - degrees,
                                         40.0f, 112.0f);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(bones.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const auto i = static_cast<std::size_t>(row);
            ImGui::PushID(row);
            const bool picked = g_viewer.selected == row;
            if (picked) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 208, 64, 255));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(BoneLabel(i));
            if (picked) ImGui::PopStyleColor();
            ImGui::SameLine(kSliderAt);
            float angle = Shown(bones[i].angle, 3);
            ImGui::SetNextItemWidth(sliderWidth);
            if (ImGui::SliderFloat("##angle", &angle, -kPi, kPi, "%.3f rad",
                                   ImGuiSliderFlags_NoRoundToFormat)) {
                PoseByHand();
                ExplainPosing(i);
                g_skeleton.Angle(i) = angle;
                g_skeleton.UpdateTransforms();
            }
            ImGui::SameLine();
            // A bone a constraint sets is marked so in place of its degrees,
            // its constraint named in full over it.
            if (const int by = ConstraintSetting(i); by >= 0) {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(240, 160, 90, 255));
                TextWithin(IkMark(static_cast<std::size_t>(by)));
                ImGui::PopStyleColor();
                if (ImGui::IsWindowHovered() &&
                    ImGui::IsMouseHoveringRect(at, ImGui::GetItemRectMax())) {
                    ImGui::SetTooltip("set by IK constraint %s",
                                      IkLabel(static_cast<std::size_t>(by)));
                }
            } else {
                ImGui::Text("%6.1f deg", Shown(angle * kToDegrees, 1));
            }
            ImGui::PopID();
        }
    }
}

// The clips' names as shown, made once per rig (a rig is bound anew), like
// the bones'.
std::vector<std::string> g_clipLabels;
std::uint64_t g_clipLabelsFor = 0;

void DrawClips() {
    const auto clips = g_player.Clips();
    if (g_clipLabelsFor != g_skeleton.BindStamp() || g_clipLabels.size() != clips.size()) {
        g_clipLabels.clear();
        for (const Clip& clip : clips) g_clipLabels.push_back(ShownName(clip.name));
        g_clipLabelsFor = g_skeleton.BindStamp();
    }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const bool current = g_player.Current() == static_cast<int>(i);
        if (ImGui::Selectable(g_clipLabels[i].c_str(), current) && !current) {
            ChooseClip(static_cast<int>(i));
        }
    }
    if (ImGui::Button(g_player.Playing() ? "Pause (Space)" : "Play (Space)")) TogglePlay();
    if (g_player.Current() >= 0) {
        const Clip& clip = clips[static_cast<std::size_t>(g_player.Current())];
        float time = static_cast<float>(ClipTime(clip, g_player.Time(), g_player.loop));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::SliderFloat("##time", &time, 0.0f, clip.duration, "%.3f s",
                               ImGuiSliderFlags_NoRoundToFormat)) {
            g_player.Seek(time);
        }
    }
    ImGui::SetNextItemWidth(120.0f);
    ImGui::SliderFloat("speed", &g_player.speed, CAnimationPlayer::kMinSpeed,
                       CAnimationPlayer::kMaxSpeed, "%.2fx", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::Checkbox("loop", &g_player.loop);
    ImGui::SetNextItemWidth(120.0f);
    ImGui::SliderFloat("mix time", &g_player.mixSeconds, 0.0f, 2.0f, "%.2f s",
                       ImGuiSliderFlags_AlwaysClamp);
}

void DrawConstraints() {
    auto constraints = g_ik.Constraints();
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::Checkbox(IkLabel(i), &constraints[i].enabled);
        ImGui::SameLine(160.0f);
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::SliderFloat("##mix", &constraints[i].mix, 0.0f, 1.0f, "mix %.2f",
                           ImGuiSliderFlags_AlwaysClamp);
        ImGui::PopID();
    }
}

// A line of the keys, wrapped at the panel's edge.
void KeyLine(const char* text) {
    ImGui::Bullet();
    ImGui::TextWrapped("%s", text);
}

void DrawKeys() {
    KeyLine("1 2, 3 4, 5 6, 7 8: turn bones 0 to 3");
    KeyLine("drag a bone: turn it to the pointer");
    if (!g_ik.Empty()) KeyLine("drag a constraint's target: move it");
    KeyLine("Shift-drag a bone's end: reach with");
    ImGui::Indent();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::SliderInt("bones", &g_viewer.ikChain, 2, 8, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::Unindent();
    KeyLine("R: reset the pose   F1: this panel");
    KeyLine("Wheel: zoom   Home: fit");
    KeyLine("right or middle drag: pan");
    if (g_player.HasClips()) {
        KeyLine("Space: play, pause   Left, Right: a frame");
        KeyLine("Page Up, Page Down: the clip before, after");
    }
    // The editor asks before it ends a run with unsaved changes.
    KeyLine(Editing() ? "Escape: quit (asked first with unsaved changes)" : "Escape: quit");
}

// The status line, over the scene at the bottom, beside the panel where it
// is shown; it takes no input, so a press there is the scene's.
void DrawStatus() {
    const char* status = ViewerStatus();
    if (*status == '\0') return;
    const float left = g_viewer.panelShown ? kPanelX + kPanelWidth + kPanelX : kPanelX;
    ImGui::SetNextWindowPos(ImVec2(left, kPanelY + kPanelHeight), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.8f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                        ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("##status", nullptr, kFlags)) {
        const float padding = ImGui::GetStyle().WindowPadding.x;
        ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x - left - kPanelX - padding);
        ImGui::TextUnformatted(status);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

}  // namespace

float PanelLastFrameMs() {
    if (g_samples == 0) return 0.0f;
    return g_frameMs[static_cast<std::size_t>((g_next + kFrameHistory - 1) % kFrameHistory)];
}

bool ViewerPanel() {
    TimeFrame();
    if (g_viewer.options.boneNames) DrawBoneNames();
    DrawStatus();
    if (!g_viewer.panelShown) return true;
    ImGui::SetNextWindowPos(ImVec2(kPanelX, kPanelY), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(kPanelWidth, kPanelHeight), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Rig (F1 hides)")) {
        DrawEditorPanel();
        DrawFigures();
        ImGui::Separator();
        DrawToggles();
        if (g_player.HasClips() &&
            ImGui::CollapsingHeader("Clips", ImGuiTreeNodeFlags_DefaultOpen)) {
            DrawClips();
        }
        if (!g_ik.Empty() &&
            ImGui::CollapsingHeader("Constraints", ImGuiTreeNodeFlags_DefaultOpen)) {
            DrawConstraints();
        }
        if (ImGui::CollapsingHeader("Bones", ImGuiTreeNodeFlags_DefaultOpen)) DrawSliders();
        if (ImGui::CollapsingHeader("Keys", ImGuiTreeNodeFlags_DefaultOpen)) DrawKeys();
    }
    ImGui::End();
    return true;
}

}  // namespace skm
