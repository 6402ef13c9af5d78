// The size an X window really has, asked of the X server: SDL goes by the
// size it asked for, which a desktop without a window manager never gives.
#pragma once

#include <SDL.h>

namespace hosts::window {

// False where the window is not an X window or the server does not answer.
bool realWindowSize(SDL_Window* window, int& w, int& h);

}  // namespace hosts::window
