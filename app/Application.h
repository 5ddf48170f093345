#pragma once

#include "mesh/SkinnedMesh.h"
#include "skeleton/SkeletonEdit.h"

// The program-wide objects. g_skeleton is constructed before g_mesh, which
// keeps its address, and g_mesh is destroyed first. The skeleton has no bones
// until RunApp has initiated the engine.
extern CSkeletonEdit g_skeleton;
extern CSkinnedMesh g_mesh;

inline constexpr int EXIT_STATUS_OK = 0;
// The engine could not be started, so the demo never opened.
inline constexpr int EXIT_STATUS_NO_ENGINE = 1;

// Creates and configures the engine, opens the window, builds the skeleton
// and runs the loop until Escape or the window is closed; on failure shows
// the engine's reason. Shuts the engine down and releases it on every path.
int RunApp();
