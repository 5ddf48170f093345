#include "engine/Platform.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>

void SetConsoleTitle(const char* title) {
    if (isatty(STDOUT_FILENO) == 0) return;
    // The xterm title sequence, understood by every common terminal.
    std::printf("\033]0;%s\007", title);
    std::fflush(stdout);
}

void ShowErrorMessage(const char* text, const char* caption) {
    // Showing a box resets SDL's own error text, which `text` may be.
    const std::string message = text != nullptr ? text : "";
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, message.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, message.c_str());
    }
}
