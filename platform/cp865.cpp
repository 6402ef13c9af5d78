/*
 * Converts text between UTF-8 and code page 865 one character at a time; bad or unmappable input
 * becomes '?' and never stops the conversion.
 */
#include "platform/cp865.h"

namespace platform {

std::string utf8ToCp865(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        long cp = decodeUtf8(utf8, i);
        // decodeUtf8 moves i forward even when it returns -1, so malformed input cannot keep the
        // loop from ending.
        int b = cp < 0 ? -1 : cp865Byte(static_cast<char32_t>(cp));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string cp865ToUtf8(std::string_view text) {
    std::string out;
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        char32_t cp = b < 0x80 ? b : kCp865High[b - 0x80];
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Byte 9Bh is U+00F8, which gives C3h B8h here.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform
