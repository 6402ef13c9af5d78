// The window's icon: the face of the desktop icons, carried in the program.
#pragma once

#include <SDL.h>

namespace hosts::window {

// Leaves the window as it is if the picture cannot be made.
void setWindowIcon(SDL_Window* window);

}  // namespace hosts::window
