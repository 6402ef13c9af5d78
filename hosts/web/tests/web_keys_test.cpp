// The browser's keys give the program what the window's keys give it: the
// same make code, grey-key prefix, character and typed text for each key.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <string>
#include <utility>
#include <vector>

#include "hosts/web/web_keys.h"
#include "hosts/window/keymap.h"

namespace {

// Pairs each browser key code with the SDL scancode of the same key, so that the page's table and
// the window's can be asked about one key and their answers compared. A key left out of this list
// is not compared at all, so a key added to both tables needs a line here too.
std::vector<std::pair<std::string, int>> everyKey() {
    std::vector<std::pair<std::string, int>> keys = {
        {"Escape", SDL_SCANCODE_ESCAPE},
        {"Enter", SDL_SCANCODE_RETURN},
        {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
        {"Backspace", SDL_SCANCODE_BACKSPACE},
        {"Tab", SDL_SCANCODE_TAB},
        {"Space", SDL_SCANCODE_SPACE},
        {"Minus", SDL_SCANCODE_MINUS},
        {"Equal", SDL_SCANCODE_EQUALS},
        {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
        {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
        {"Semicolon", SDL_SCANCODE_SEMICOLON},
        {"Quote", SDL_SCANCODE_APOSTROPHE},
        {"Backquote", SDL_SCANCODE_GRAVE},
        {"Backslash", SDL_SCANCODE_BACKSLASH},
        {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
        {"Comma", SDL_SCANCODE_COMMA},
        {"Period", SDL_SCANCODE_PERIOD},
        {"Slash", SDL_SCANCODE_SLASH},
        {"ControlLeft", SDL_SCANCODE_LCTRL},
        {"ControlRight", SDL_SCANCODE_RCTRL},
        {"ShiftLeft", SDL_SCANCODE_LSHIFT},
        {"ShiftRight", SDL_SCANCODE_RSHIFT},
        {"AltLeft", SDL_SCANCODE_LALT},
        {"AltRight", SDL_SCANCODE_RALT},
        {"CapsLock", SDL_SCANCODE_CAPSLOCK},
        {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
        {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
        {"Insert", SDL_SCANCODE_INSERT},
        {"Delete", SDL_SCANCODE_DELETE},
        {"Home", SDL_SCANCODE_HOME},
        {"End", SDL_SCANCODE_END},
        {"PageUp", SDL_SCANCODE_PAGEUP},
        {"PageDown", SDL_SCANCODE_PAGEDOWN},
        {"ArrowUp", SDL_SCANCODE_UP},
        {"ArrowDown", SDL_SCANCODE_DOWN},
        {"ArrowLeft", SDL_SCANCODE_LEFT},
        {"ArrowRight", SDL_SCANCODE_RIGHT},
    };
    // SDL numbers its letters from A to Z without gaps, so one index steps both sides: 2 gives
    // "KeyC" and SDL_SCANCODE_C.
    for (int i = 0; i < 26; ++i) keys.emplace_back(std::string("Key") + static_cast<char>('A' + i), SDL_SCANCODE_A + i);
    // SDL places 0 after 9, so zero needs its own case, while "Digit3" is SDL_SCANCODE_1 + 2.
    for (int i = 0; i < 10; ++i)
        keys.emplace_back("Digit" + std::to_string(i), i == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + i - 1);
    // Stops at F10, since the test of refused codes below expects F11 and F12 to give nothing.
    for (int i = 1; i <= 10; ++i) keys.emplace_back("F" + std::to_string(i), SDL_SCANCODE_F1 + i - 1);
    return keys;
}

TEST(WebKeys, EveryKeyIsTheWindowsKey) {
    for (const auto& [code, sdl] : everyKey()) {
        hosts::web::PcKey web = hosts::web::pcKeyForCode(code);
        hosts::window::PcKey window = hosts::window::pcKeyFor(sdl);
        // Without this, a key that both tables lack would compare equal, 0 with 0, and pass. It
        // ends the test at the first such key, whereas the checks after it report a difference and
        // go on.
        ASSERT_NE(window.key.scanCode, 0) << code;
        EXPECT_EQ(web.key.scanCode, window.key.scanCode) << code;
        EXPECT_EQ(web.key.extended, window.key.extended) << code;
        EXPECT_EQ(web.key.character, window.key.character) << code;
        EXPECT_EQ(web.typesText, window.typesText) << code;
    }
}

// Many of these sit just beside a valid code: "Key[" has the character after Z, "Digit10" a digit
// too many, "F001" leading zeros, "F99999999999" a number too big for 32 bits, and "escape" the
// wrong case. A scan code of 0 is the sign of no key.
TEST(WebKeys, KeysThePcLacksAndMalformedCodesGiveNothing) {
    for (const char* code : {"",        "Key",          "Keya",
                             "KeyAB",   "Key[",         "Digit",
                             "Digit10", "DigitX",       "F",
                             "F0",      "F11",          "F12",
                             "F1x",     "F001",         "F99999999999",
                             "Numpad5", "MetaLeft",     "ContextMenu",
                             "escape",  "Unidentified", "ArrowLeftArrowLeft"})
        EXPECT_EQ(hosts::web::pcKeyForCode(code).key.scanCode, 0) << '"' << code << '"';
}

}  // namespace
