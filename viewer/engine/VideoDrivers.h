#pragma once

#include <SDL.h>

#include <cstring>

namespace skm {

// Drivers that draw nowhere a person can see.
inline bool IsHeadlessDriver(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// SDL may fall back to an invisible driver when no display is reachable;
// that is honoured only when asked for by name.
inline bool HeadlessDriverRequested(const char* driver) {
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return driver != nullptr && requested != nullptr && SDL_strcasecmp(requested, driver) == 0;
}

// SDL_VIDEODRIVER names an invisible driver: a run for tests, benchmarks or
// pictures, which needs no display.
inline bool HeadlessDriverNamed() {
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested != nullptr &&
           (SDL_strcasecmp(requested, "offscreen") == 0 || SDL_strcasecmp(requested, "dummy") == 0);
}

}  // namespace skm
