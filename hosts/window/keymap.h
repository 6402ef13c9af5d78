// SDL scancodes as PC keyboard set-1 make codes.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace hosts::window {

// The PC key for an SDL scancode, and whether it types a character (its
// character then comes from text input). scanCode 0: a key the PC lacks.
struct PcKey {
    platform::keyboard::Key key;
    bool typesText;
};

PcKey pcKeyFor(int sdlScancode);

}  // namespace hosts::window
