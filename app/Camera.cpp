/*
 * Keeps the standard view for bounds that lie inside it and span at least a quarter of the window
 * one way, and for empty bounds; fits the view to all others.
 */
#include "app/Camera.h"

View FramingView(const WorldBounds& bounds, float width, float height) {
    const View standard;
    if (bounds.empty) return standard;
    const double roomX = width * 0.5 / standard.scale;
    const double roomY = height * 0.5 / standard.scale;
    const bool inside = -roomX <= bounds.minX && bounds.maxX <= roomX && -roomY <= bounds.minY &&
                        bounds.maxY <= roomY;
    // Widened before subtracting, so two huge floats of opposite sign cannot overflow.
    const double spanX = static_cast<double>(bounds.maxX) - bounds.minX;
    const double spanY = static_cast<double>(bounds.maxY) - bounds.minY;
    const bool fills =
        spanX * standard.scale >= width * 0.25 || spanY * standard.scale >= height * 0.25;
    return inside && fills ? standard : FitView(bounds, width, height, kFitMargin);
}
