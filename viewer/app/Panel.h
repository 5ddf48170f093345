#pragma once

namespace skm {

// The viewer's panel, laid out with Dear ImGui: the rig's figures and the
// frame time, a slider per bone, the view toggles, "Reset pose" and the
// keys; and, when asked for, the bone names beside their joints. The
// engine's panel callback: it runs inside a GUI frame.
bool ViewerPanel();

// The last frame time the panel shows, in milliseconds; 0 before it has one.
float PanelLastFrameMs();

}  // namespace skm
