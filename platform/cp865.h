// Code page 865 (Nordic), the program's character set. String literals are
// written in UTF-8 and converted at compile time: cp865("Eit øgonblink....").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code points of bytes 80h..FFh.
inline constexpr char32_t kCp865High[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'ø', U'£', U'Ø', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'¤',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};

// The byte for a code point, or -1 when code page 865 has none.
constexpr int cp865Byte(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (kCp865High[i] == cp) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i], advancing i; -1 for a malformed one.
constexpr long decodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) {
        ++i;
        return -1;
    }
    long cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            i += k;
            return -1;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// A converted literal: the bytes and their count, usable as a string_view.
template <std::size_t N>
struct Cp865Text {
    std::array<char, N> bytes{};
    std::size_t size = 0;
    constexpr operator std::string_view() const { return {bytes.data(), size}; }
    constexpr std::string_view view() const { return *this; }
};

template <std::size_t N>
consteval Cp865Text<N> cp865(const char (&utf8)[N]) {
    Cp865Text<N> out;
    std::string_view s(utf8, N - 1);
    for (std::size_t i = 0; i < s.size();) {
        long cp = decodeUtf8(s, i);
        int b = cp < 0 ? -1 : cp865Byte(static_cast<char32_t>(cp));
        if (b < 0) throw "character not in code page 865";
        out.bytes[out.size++] = static_cast<char>(b);
    }
    return out;
}

// Run-time conversion for text from outside (scripts); characters code page
// 865 lacks become '?'.
std::string utf8ToCp865(std::string_view utf8);
// And back, for showing the program's text on a modern terminal.
std::string cp865ToUtf8(std::string_view text);

}  // namespace platform
