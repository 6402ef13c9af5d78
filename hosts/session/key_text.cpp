/*
 * Writes a key as text and reads such text back. Both directions lean on the script's own key
 * names through keyByName and fall back on the "scan:" form, whose bytes go through the two hex
 * helpers.
 */
#include "hosts/session/key_text.h"

#include <charconv>
#include <cstdio>

#include "hosts/session/script.h"

namespace hosts::session {

namespace keyboard = platform::keyboard;

std::string hexByteText(unsigned v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

// The length is checked as well because from_chars would take a single digit. value is left alone
// on failure.
bool parseHexByte(std::string_view text, std::uint8_t& value) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || text.size() != 2 || v > 0xFF) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// A key as a script names it where a name says all of it, otherwise in full:
// scan:[E0-]MM[/CC][/text|/literal].
std::string keyText(const keyboard::Key& k) {
    // A name is used only if the key it stands for agrees in all five fields; one difference, such
    // as another character, sends the key to the full form.
    for (std::string_view name : {"Esc", "Enter", "Space", "Backspace", "Up", "Down", "Left", "Right", "LCtrl", "RCtrl",
                                  "LAlt", "RAlt", "LShift", "RShift", "Insert", "CapsLock", "NumLock", "ScrollLock"}) {
        keyboard::Key named;
        if (keyByName(name, named) && named.scanCode == k.scanCode && named.extended == k.extended &&
            named.character == k.character && named.literal == k.literal && named.textFollows == k.textFollows)
            return std::string(name);
    }
    std::string s = "scan:";
    if (k.extended) s += "E0-";
    s += hexByteText(k.scanCode);
    if (k.character) s.append("/").append(hexByteText(k.character));
    if (k.textFollows) s += "/text";
    if (k.literal) s += "/literal";
    return s;
}

// When this returns false, key may already be cleared or partly filled. As an example,
// scan:E0-1C/0D gives an extended key with scan code 1Ch and character 0Dh.
bool parseKey(std::string_view text, keyboard::Key& key) {
    if (text.substr(0, 5) != "scan:") return keyByName(text, key);
    text.remove_prefix(5);
    key = {};
    if (text.substr(0, 3) == "E0-") {
        key.extended = true;
        text.remove_prefix(3);
    }
    if (!parseHexByte(text.substr(0, 2), key.scanCode) || key.scanCode > 0x7F) return false;
    text.remove_prefix(2);
    // "/text" and "/literal" also begin with a slash, so they are ruled out before two hex digits
    // are expected.
    if (text.size() >= 3 && text[0] == '/' && text.substr(1, 4) != "text" && text.substr(1, 7) != "literal") {
        if (!parseHexByte(text.substr(1, 2), key.character)) return false;
        text.remove_prefix(3);
    }
    // Scan code 0: a character with no key of its own, as a script types it.
    if (key.scanCode == 0 && key.character == 0) return false;
    if (text == "/text") return key.textFollows = true;
    if (text == "/literal") return key.literal = true;
    return text.empty();
}

}  // namespace hosts::session
