// SDL scancodes as PC keyboard set-1 make codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace hosts::window {

// The PC key for an SDL scancode, and whether it types a character (its
// character then comes from text input). scanCode 0: a key the PC lacks.
struct PcKey {
    platform::keyboard::Key key;
    bool typesText;
};

PcKey pcKeyFor(int sdlScancode);

// The SDL scancode a key name of the settings file names, or 0 for none.
// Names are SDL's own, in any case ("W", "Space", "Keypad 8"), but "#"
// begins a comment there and "," parts the names, so those keys are
// spelled Hash and Comma (Keypad Hash, Keypad Comma).
int scancodeByName(std::string_view name);

}  // namespace hosts::window
