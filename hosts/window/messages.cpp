/*
 * Builds each stderr line whole and writes it with one call; quoting is left to the session's
 * helpers.
 */
#include "hosts/window/messages.h"

#include <cstdio>

#include "hosts/session/script.h"

namespace hosts::window {

void say(std::string_view text) {
    std::string line = "plumpedal: ";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 survives; a newline inside the text becomes
        // \x0A.
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        line += hex;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

std::string quote(std::string_view text) { return hosts::session::quotedText(text); }

std::string quotePath(std::string_view text) { return hosts::session::quotedWhole(text); }

}  // namespace hosts::window
