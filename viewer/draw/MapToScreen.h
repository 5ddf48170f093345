#pragma once

namespace skm {

// The one world-to-screen mapping of every renderer: 50 pixels per world
// unit, world y up on a screen whose y grows down, the world origin at the
// screen centre. With an 800 x 600 screen, world x -8..8 spans the width and
// world y 6..-6 the height.

struct ScreenPoint {
    float x;
    float y;
};

// The centre of a screen of the size GetScreenSize reports; a renderer takes
// it once per Render and maps every point of that Render with it.
constexpr ScreenPoint ScreenCentre(float width, float height) {
    return {static_cast<float>(width * 0.5), static_cast<float>(height * 0.5)};
}

// The view matrix [50, 0; 0, -50] applied to the world point, then the centre
// added, in double precision and stored as floats. Only positions are mapped:
// sizes given in pixels stay as they are.
constexpr ScreenPoint MapToScreen(ScreenPoint centre, float x, float y) {
    return {static_cast<float>(centre.x + 50.0 * x), static_cast<float>(centre.y - 50.0 * y)};
}

}  // namespace skm
