/*
 * Picks the view that frames a rig: the standard view while the bounds lie inside it and look
 * large enough, a fitted one otherwise. The second function frames the rig in a narrower room,
 * then shifts that view clear of the covered strip.
 */
#include "viewer/app/Camera.h"

namespace skm {

View FramingView(const WorldBounds& bounds, float width, float height) {
    const View standard;
    if (bounds.empty) return standard;
    const double roomX = width * 0.5 / standard.scale;
    const double roomY = height * 0.5 / standard.scale;
    const bool inside = -roomX <= bounds.minX && bounds.maxX <= roomX && -roomY <= bounds.minY &&
                        bounds.maxY <= roomY;
    const double spanX = static_cast<double>(bounds.maxX) - bounds.minX;
    const double spanY = static_cast<double>(bounds.maxY) - bounds.minY;
    const bool fills =
        spanX * standard.scale >= width * 0.25 || spanY * standard.scale >= height * 0.25;
    return inside && fills ? standard : FitView(bounds, width, height, kFitMargin);
}

View FramingViewBeside(const WorldBounds& bounds, float width, float height, float covered) {
    const View whole = FramingView(bounds, width, height);
    const float room = width - covered;
    if (bounds.empty || !(covered > 0.0f) || room < width * 0.25f) return whole;
    if (whole.ToScreen(ScreenCentre(width, height), bounds.minX, bounds.minY).x >= covered) {
        return whole;
    }
    View beside = FramingView(bounds, room, height);
    // On 800 pixels with 200 covered, the room's centre is at 500 and the screen's at 400, so the
    // view moves 100 pixels' worth of world left.
    beside.x -= covered * 0.5 / beside.scale;  // the room's centre is half the strip right
    return beside;
}

}  // namespace skm
