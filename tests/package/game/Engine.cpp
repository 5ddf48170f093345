/*
 * Builds the game's 320 by 200 picture, with its default owner.
 */
#include "image/Image.h"

Image GameImage() { return Image{320, 200}; }
