#include "viewer/engine/Platform.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "viewer/engine/DisplayProbe.h"

namespace skm {

void ShowErrorMessage(const char* text, const char* caption) {
    // Showing a box resets SDL's own error text, which `text` may be.
    const std::string message = text != nullptr ? text : "";
    if (!DisplayMayShowMessages() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, message.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, message.c_str());
    }
}

}  // namespace skm
