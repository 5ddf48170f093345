#pragma once

#include "viewer/engine/HGE.h"

namespace skm {

// The program-wide engine interface. Null until the application creates the
// engine; valid only until the application releases it. The drawer reads it
// on every call, so drawing is valid only in between (in the render
// callback).
extern HGE* g_hge;

}  // namespace skm
