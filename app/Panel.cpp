/*
 * Draws the viewer's ImGui layer: bone names over the picture, and a window of figures, toggles,
 * angle sliders and key help. ViewerPanel first times the frame into a ring of recent times, which
 * the figures and the graph then read. The rest comes from the shared skeleton, mesh and g_viewer,
 * and the widgets write straight back to them; a changed angle is followed by UpdateTransforms so
 * that the joints match it.
 */
#include "app/Panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <numbers>

#include "app/Application.h"
#include "app/Viewer.h"
#include "draw/MapToScreen.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kToDegrees = 180.0f / kPi;
// Frame times kept for the graph: the last this many.
constexpr int kFrameHistory = 120;

// Milliseconds between panel frames, oldest first from `next`.
std::array<float, kFrameHistory> g_frameMs{};
// The slot written next, which is also the oldest one once the ring is full.
int g_next = 0;
int g_samples = 0;  // frames timed so far, up to the history's length
std::chrono::steady_clock::time_point g_last;
// False until the first call, when g_last holds no time to measure from.
bool g_timing = false;

void TimeFrame() {
    const auto now = std::chrono::steady_clock::now();
    // A gap of a second or more is the panel having been hidden (or the
    // window), not a frame.
    if (g_timing && now - g_last < std::chrono::seconds(1)) {
        g_frameMs[static_cast<std::size_t>(g_next)] =
            std::chrono::duration<float, std::milli>(now - g_last).count();
        g_next = (g_next + 1) % kFrameHistory;
        g_samples = std::min(g_samples + 1, kFrameHistory);
    }
    g_last = now;
    g_timing = true;
}

// The result points either into the rig's names or into `buffer`, so use it before the buffer goes
// out of scope. An unnamed bone 7 reads "bone 7".
const char* BoneLabel(std::size_t bone, char (&buffer)[32]) {
    const auto& names = CurrentRig().boneNames;
    if (bone < names.size() && !names[bone].empty()) return names[bone].c_str();
    std::snprintf(buffer, sizeof buffer, "bone %zu", bone);
    return buffer;
}

// Uses the background list, which lies behind the ImGui windows and needs none open, so the names
// can show while the panel is hidden.
void DrawBoneNames() {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ScreenPoint centre = ScreenCentre(800.0f, 600.0f);
    const auto bones = g_skeleton.Bones();
    for (std::size_t i = 0; i < bones.size(); ++i) {
        char buffer[32];
        const ScreenPoint p = MapToScreen(centre, bones[i].joint.m02, bones[i].joint.m12);
        list->AddText(ImVec2(p.x + 7.0f, p.y - 18.0f), IM_COL32(255, 230, 140, 255),
                      BoneLabel(i, buffer));
    }
}

void DrawFigures() {
    ImGui::Text("%zu bones, %zu vertices, %zu triangles", g_skeleton.Bones().size(),
                g_mesh.Vertices().size(), g_mesh.Triangles().size());
    if (g_samples == 0) {
        ImGui::TextUnformatted("frame time: from the second frame on");
    } else {
        // The newest time lies just before g_next; adding the length first keeps the index from
        // going negative, so g_next 0 gives slot 119.
        const float last =
            g_frameMs[static_cast<std::size_t>((g_next + kFrameHistory - 1) % kFrameHistory)];
        float total = 0.0f;
        for (float ms : g_frameMs) total += ms;
        // Slots not yet filled hold zero, so the sum over the whole ring is right from the start
        // and only the divisor has to be the sample count.
        const float mean = total / static_cast<float>(g_samples);
        ImGui::Text("frame %.2f ms, %.0f frames per second", last,
                    mean > 0.0f ? 1000.0f / mean : 0.0f);
    }
    const float highest = *std::max_element(g_frameMs.begin(), g_frameMs.end());
    // Starting at g_next draws the ring oldest first. The scale reaches at least 20 ms, so short
    // frames do not fill the graph's height.
    ImGui::PlotLines("##frame times", g_frameMs.data(), kFrameHistory, g_next, nullptr, 0.0f,
                     std::max(highest, 20.0f), ImVec2(-1.0f, 40.0f));
}

void DrawToggles() {
    ViewOptions& o = g_viewer.options;
    ImGui::Checkbox("Weight colours", &o.weightColours);
    ImGui::Checkbox("Bind pose", &o.bindPose);
    if (ImGui::Checkbox("Bone names", &o.boneNames)) ShowGuiAsNeeded();
    if (!g_mesh.Triangles().empty()) ImGui::Checkbox("Mesh edges", &o.meshEdges);
    if (ImGui::Button("Reset pose")) ResetPose();
}

// The clipper submits only the rows in view, so a rig of many bones costs little more than one of
// a few.
void DrawSliders() {
    const auto bones = g_skeleton.Bones();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(bones.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const auto i = static_cast<std::size_t>(row);
            char buffer[32];
            // Every row's slider has the label "##angle"; the row number is what tells them apart.
            ImGui::PushID(row);
            const bool picked = g_viewer.selected == row;
            if (picked) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 208, 64, 255));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(BoneLabel(i, buffer));
            if (picked) ImGui::PopStyleColor();
            ImGui::SameLine(122.0f);
            float angle = bones[i].angle;
            ImGui::SetNextItemWidth(112.0f);
            // Without the flag, ImGui would round the angle to the three decimals shown.
            if (ImGui::SliderFloat("##angle", &angle, -kPi, kPi, "%.3f rad",
                                   ImGuiSliderFlags_NoRoundToFormat)) {
                g_skeleton.Angle(i) = angle;
                g_skeleton.UpdateTransforms();
            }
            ImGui::SameLine();
            // Reads the local angle, so a drag shows at once: pi / 2 gives 90.0.
            ImGui::Text("%6.1f deg", angle * kToDegrees);
            ImGui::PopID();
        }
    }
}

void DrawKeys() {
    ImGui::BulletText("1 2, 3 4, 5 6, 7 8: turn bones 0 to 3");
    ImGui::BulletText("drag a bone: turn it to the pointer");
    ImGui::BulletText("R: reset the pose   F1: this panel");
    ImGui::BulletText("Escape: quit");
}

}  // namespace

bool ViewerPanel() {
    TimeFrame();
    if (g_viewer.options.boneNames) DrawBoneNames();
    // Timing and names come before this test, so both go on with the panel hidden.
    if (!g_viewer.panelShown) return true;
    ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(330.0f, 584.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Rig (F1 hides)")) {
        DrawFigures();
        ImGui::Separator();
        DrawToggles();
        if (ImGui::CollapsingHeader("Bones", ImGuiTreeNodeFlags_DefaultOpen)) DrawSliders();
        if (ImGui::CollapsingHeader("Keys", ImGuiTreeNodeFlags_DefaultOpen)) DrawKeys();
    }
    // ImGui needs End after each Begin, even when Begin returns false for a collapsed window.
    ImGui::End();
    return true;
}
