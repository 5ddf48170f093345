#pragma once

#include <SDL.h>

namespace skm {

// Keyboard events as SDL would queue them for a physical key.
inline SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    return e;
}

// Queues a press of every main-row digit 1 to 8; they stay held until
// released, and the engine sees them from its next frame on.
inline void HoldAllDigits() {
    for (SDL_Scancode key : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                             SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8}) {
        SDL_Event e = KeyEvent(SDL_KEYDOWN, key);
        SDL_PushEvent(&e);
    }
}

}  // namespace skm
