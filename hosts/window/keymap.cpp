/*
 * Translates keys in two independent ways: from an SDL scancode to the PC key it stands for, and
 * from a written key name to an SDL scancode. The first tries the runs of letters, digits and
 * function keys by arithmetic, then a switch for the single keys. The second respells four names
 * and leaves the lookup to SDL. Neither keeps any state.
 */
#include "hosts/window/keymap.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace hosts::window {

namespace scan = platform::keyboard::scan;

// In each Key the values are the make code, a flag that is true for keys a PC sends with the E0
// prefix, and the character, 0 where there is none.
PcKey pcKeyFor(int sc) {
    using K = platform::keyboard::Key;
    // Letters and digits: the US positions' make codes; the character comes
    // from text input, so any layout types right.
    static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers the letters in alphabetical order, while make codes follow the rows of the
    // keyboard, hence the table. SDL_SCANCODE_C is index 2, giving 0x2E and 'c'.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return {K{letters[sc - SDL_SCANCODE_A], false, static_cast<std::uint8_t>('a' + sc - SDL_SCANCODE_A)}, true};
    // Here both sides run in step: 5 gives 0x02 + 4 = 0x06. SDL places 0 after 9, where the
    // character sum would give ':', so 0 has its own case below.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return {K{static_cast<std::uint8_t>(0x02 + sc - SDL_SCANCODE_1), false,
                  static_cast<std::uint8_t>('1' + sc - SDL_SCANCODE_1)},
                true};
    // F10 gives 0x3B + 9 = 0x44. The run of make codes ends there, so F11 and F12 fall through to
    // the default.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return {K{static_cast<std::uint8_t>(0x3B + sc - SDL_SCANCODE_F1), false, 0}, false};
    switch (sc) {
        case SDL_SCANCODE_0: return {K{0x0B, false, '0'}, true};
        case SDL_SCANCODE_ESCAPE: return {K{scan::Esc, false, 0x1B}, false};
        // Enter, like Esc, Backspace and Tab, has a character but is not marked as typing text, so
        // the control code given here is the one that counts.
        case SDL_SCANCODE_RETURN: return {K{scan::Enter, false, 0x0D}, false};
        case SDL_SCANCODE_KP_ENTER: return {K{scan::Enter, true, 0x0D}, false};
        case SDL_SCANCODE_BACKSPACE: return {K{scan::Backspace, false, 0x08}, false};
        case SDL_SCANCODE_TAB: return {K{0x0F, false, 0x09}, false};
        case SDL_SCANCODE_SPACE: return {K{scan::Space, false, ' '}, true};
        case SDL_SCANCODE_MINUS: return {K{0x0C, false, '-'}, true};
        case SDL_SCANCODE_EQUALS: return {K{0x0D, false, '='}, true};
        case SDL_SCANCODE_LEFTBRACKET: return {K{0x1A, false, '['}, true};
        case SDL_SCANCODE_RIGHTBRACKET: return {K{0x1B, false, ']'}, true};
        case SDL_SCANCODE_SEMICOLON: return {K{0x27, false, ';'}, true};
        case SDL_SCANCODE_APOSTROPHE: return {K{0x28, false, '\''}, true};
        case SDL_SCANCODE_GRAVE: return {K{0x29, false, '`'}, true};
        case SDL_SCANCODE_BACKSLASH: return {K{0x2B, false, '\\'}, true};
        case SDL_SCANCODE_NONUSBACKSLASH: return {K{0x56, false, '<'}, true};
        case SDL_SCANCODE_COMMA: return {K{0x33, false, ','}, true};
        case SDL_SCANCODE_PERIOD: return {K{0x34, false, '.'}, true};
        case SDL_SCANCODE_SLASH: return {K{0x35, false, '/'}, true};
        case SDL_SCANCODE_LCTRL: return {K{scan::Ctrl, false, 0}, false};
        case SDL_SCANCODE_RCTRL: return {K{scan::Ctrl, true, 0}, false};
        case SDL_SCANCODE_LSHIFT: return {K{scan::LShift, false, 0}, false};
        // Right Shift has a make code of its own, so unlike right Ctrl and right Alt it needs no
        // flag.
        case SDL_SCANCODE_RSHIFT: return {K{scan::RShift, false, 0}, false};
        case SDL_SCANCODE_LALT: return {K{scan::Alt, false, 0}, false};
        case SDL_SCANCODE_RALT: return {K{scan::Alt, true, 0}, false};
        case SDL_SCANCODE_CAPSLOCK: return {K{scan::CapsLock, false, 0}, false};
        case SDL_SCANCODE_NUMLOCKCLEAR: return {K{scan::NumLock, false, 0}, false};
        case SDL_SCANCODE_SCROLLLOCK: return {K{scan::ScrollLock, false, 0}, false};
        // From here on the make codes are shared with the numeric keypad; the flag is what tells
        // these keys from the keypad's.
        case SDL_SCANCODE_INSERT: return {K{scan::Insert, true, 0}, false};
        case SDL_SCANCODE_DELETE: return {K{0x53, true, 0}, false};
        case SDL_SCANCODE_HOME: return {K{0x47, true, 0}, false};
        case SDL_SCANCODE_END: return {K{0x4F, true, 0}, false};
        case SDL_SCANCODE_PAGEUP: return {K{0x49, true, 0}, false};
        case SDL_SCANCODE_PAGEDOWN: return {K{0x51, true, 0}, false};
        case SDL_SCANCODE_UP: return {K{scan::Up, true, 0}, false};
        case SDL_SCANCODE_DOWN: return {K{scan::Down, true, 0}, false};
        case SDL_SCANCODE_LEFT: return {K{scan::Left, true, 0}, false};
        case SDL_SCANCODE_RIGHT: return {K{scan::Right, true, 0}, false};
        default: return {K{}, false};
    }
}

int scancodeByName(std::string_view name) {
    // Compares whole words: the four-iterator std::equal is false when the lengths differ. The
    // casts matter because std::tolower is undefined for a negative char.
    auto is = [&](std::string_view word) {
        return std::equal(name.begin(), name.end(), word.begin(), word.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    std::string sdl = is("Hash")           ? "#"
                      : is("Comma")        ? ","
                      : is("Keypad Hash")  ? "Keypad #"
                      : is("Keypad Comma") ? "Keypad ,"
                                           : std::string(name);
    // SDL needs a terminated string, which a string_view does not promise, hence the copy in sdl.
    return SDL_GetScancodeFromName(sdl.c_str());
}

}  // namespace hosts::window
