// The browser's physical keys (KeyboardEvent.code) as PC keyboard set-1
// make codes: the same keys the window host gives the program.
#pragma once

#include <string_view>

#include "platform/keyboard.h"

namespace hosts::web {

// The PC key for a key code, and whether it types a character (its
// character then comes from the event's key, in the player's layout).
// scanCode 0: a key the PC lacks.
struct PcKey {
    platform::keyboard::Key key;
    bool typesText;
};

PcKey pcKeyForCode(std::string_view code);

}  // namespace hosts::web
