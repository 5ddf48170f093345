#pragma once

#include "viewer/draw/View.h"

namespace skm {

// How the viewer frames a rig: the standard view (the origin at the centre,
// 50 pixels a unit) where it shows the rig whole and well, so rigs made for
// it keep their pictures; otherwise the rig's bounds fitted to the screen.

// The fraction of the screen kept clear on each side of a fitted rig.
inline constexpr double kFitMargin = 0.1;
// Each notch of the mouse wheel brings the view this much closer.
inline constexpr double kZoomPerNotch = 1.25;

// The view that frames `bounds` on a screen of this size: the standard view
// if the bounds lie inside it and span at least a quarter of its width or of
// its height; FitView with the margin otherwise.
View FramingView(const WorldBounds& bounds, float width, float height);

// The view that frames `bounds` in the screen but for its left `covered`
// pixels (where the panel lies): FramingView's own where the rig already
// lies clear of them; otherwise FramingView's for the room right of them,
// moved there. With no room worth the name, FramingView's own.
View FramingViewBeside(const WorldBounds& bounds, float width, float height, float covered);

}  // namespace skm
