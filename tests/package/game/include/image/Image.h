#pragma once

// The game's own picture, with the name of one of the runtime's headers.
struct Image {
    int width = 0;
    int height = 0;
    const char* owner = "game";
};

Image GameImage();
