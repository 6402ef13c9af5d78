/*
 * Turns a browser key code into the make code and character the program's keyboard takes, without
 * state, so a press and its release give the same key. Letters, digits and function keys are
 * worked out from the code's own text, and the rest come from a table searched in order.
 * WebHost::pump() calls it for each key event and drops the event when the scan code comes back 0.
 */
#include "hosts/web/web_keys.h"

#include <array>
#include <cstdint>

namespace hosts::web {

namespace scan = platform::keyboard::scan;
using Key = platform::keyboard::Key;

namespace {

struct Named {
    std::string_view code;
    PcKey key;
};

// With typesText set, pump() sends the page's text after the press as typed events; `c` is only
// the US character without Shift.
constexpr PcKey typing(std::uint8_t make, char c) { return {Key{make, false, static_cast<std::uint8_t>(c)}, true}; }
// The page's text is ignored for these, so a key such as Enter must bring its own character here;
// 0 means it has none.
constexpr PcKey plain(std::uint8_t make, std::uint8_t c = 0) { return {Key{make, false, c}, false}; }
// The flag set here tells apart keys sharing a make code, as right Ctrl from left. NumpadEnter is
// written out in the table because it needs both the flag and a character.
constexpr PcKey grey(std::uint8_t make) { return {Key{make, true, 0}, false}; }

// Every key but the letters, digits and function keys, which follow in turn.
constexpr Named kNamed[] = {
    {"Escape", plain(scan::Esc, 0x1B)},
    {"Enter", plain(scan::Enter, 0x0D)},
    {"NumpadEnter", {Key{scan::Enter, true, 0x0D}, false}},
    {"Backspace", plain(scan::Backspace, 0x08)},
    {"Tab", plain(0x0F, 0x09)},
    {"Space", typing(scan::Space, ' ')},
    {"Minus", typing(0x0C, '-')},
    {"Equal", typing(0x0D, '=')},
    {"BracketLeft", typing(0x1A, '[')},
    {"BracketRight", typing(0x1B, ']')},
    {"Semicolon", typing(0x27, ';')},
    {"Quote", typing(0x28, '\'')},
    {"Backquote", typing(0x29, '`')},
    {"Backslash", typing(0x2B, '\\')},
    {"IntlBackslash", typing(0x56, '<')},
    {"Comma", typing(0x33, ',')},
    {"Period", typing(0x34, '.')},
    {"Slash", typing(0x35, '/')},
    {"ControlLeft", plain(scan::Ctrl)},
    {"ControlRight", grey(scan::Ctrl)},
    {"ShiftLeft", plain(scan::LShift)},
    {"ShiftRight", plain(scan::RShift)},
    {"AltLeft", plain(scan::Alt)},
    {"AltRight", grey(scan::Alt)},
    {"CapsLock", plain(scan::CapsLock)},
    {"NumLock", plain(scan::NumLock)},
    {"ScrollLock", plain(scan::ScrollLock)},
    {"Insert", grey(scan::Insert)},
    {"Delete", grey(0x53)},
    {"Home", grey(0x47)},
    {"End", grey(0x4F)},
    {"PageUp", grey(0x49)},
    {"PageDown", grey(0x51)},
    {"ArrowUp", grey(scan::Up)},
    {"ArrowDown", grey(scan::Down)},
    {"ArrowLeft", grey(scan::Left)},
    {"ArrowRight", grey(scan::Right)},
};

// Letters by their US positions' make codes; the character comes with the
// event, so any layout types right.
constexpr std::array<std::uint8_t, 26> kLetters = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

PcKey pcKeyForCode(std::string_view code) {
    // The range check keeps the index within the 26 letters: "KeyQ" is index 16, make code 0x10,
    // character 'q'.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return typing(kLetters[static_cast<std::size_t>(code[3] - 'A')], static_cast<char>(code[3] - 'A' + 'a'));
    // The make codes run 1 to 9 and then 0, so "Digit7" gives 0x02 + 6 = 0x08, while 0 takes 0x0B
    // after the 9.
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return typing(code[5] == '0' ? 0x0B : static_cast<std::uint8_t>(0x02 + code[5] - '1'), code[5]);
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        // 100 marks a bad number and sticks: "Fn" ends at 100 and is refused below, as are F11 and
        // F12.
        for (char c : code.substr(1)) n = c >= '0' && c <= '9' && n < 100 ? n * 10 + (c - '0') : 100;
        if (n >= 1 && n <= 10) return plain(static_cast<std::uint8_t>(0x3B + n - 1));
        return {};
    }
    for (const Named& k : kNamed)
        if (k.code == code) return k.key;
    return {};
}

}  // namespace hosts::web
