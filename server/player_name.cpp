#include "server/player_name.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <vector>

namespace server {

namespace {

std::string codePoint(UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Why a character has no place in a name, or nullptr. Everything else
// shows as itself: letters, marks, digits, punctuation, symbols, spaces.
const char* unfit(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR: return "a control character";
        // Bidirectional overrides, zero-width joiners, soft hyphens: they
        // turn or hide the text around them.
        case U_FORMAT_CHAR: return "a format character";
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return "a line break";
        case U_PRIVATE_USE_CHAR: return "a private-use character";
        // Unassigned in the Unicode this ICU knows, and the noncharacters.
        // (A surrogate never comes this far: UTF-8 has none.)
        case U_UNASSIGNED: return "an unassigned character";
        default: return nullptr;
    }
}

}  // namespace

std::optional<std::string> playerName(const std::string& given, std::string& refusal) {
    // The request's address is at most 8 KB, which bounds the work here.
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, given.data(), static_cast<int32_t>(given.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        refusal = "the name is not UTF-8";
        return std::nullopt;
    }
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &units, given.data(),
                  static_cast<int32_t>(given.size()), &status);
    if (U_FAILURE(status)) {
        refusal = "the name is not UTF-8";
        return std::nullopt;
    }
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString name =
        U_SUCCESS(status) ? nfc->normalize(icu::UnicodeString(wide.data(), units), status) : icu::UnicodeString();
    if (U_FAILURE(status)) {
        refusal = "the server cannot read names: " + std::string(u_errorName(status));
        return std::nullopt;
    }

    int32_t from = 0, to = name.length();
    while (from < to && u_isUWhiteSpace(name.char32At(from))) from = name.moveIndex32(from, 1);
    while (to > from && u_isUWhiteSpace(name.char32At(name.moveIndex32(to, -1)))) to = name.moveIndex32(to, -1);
    name = icu::UnicodeString(name, from, to - from);
    if (name.isEmpty()) {
        refusal = "the name is empty";
        return std::nullopt;
    }
    for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
        UChar32 c = name.char32At(i);
        if (const char* why = unfit(c)) {
            refusal = std::string("the name has ") + why + " (" + codePoint(c) + ")";
            return std::nullopt;
        }
    }
    if (name.countChar32() > kPlayerNameMost) {
        refusal = "the name is longer than " + std::to_string(kPlayerNameMost) + " characters";
        return std::nullopt;
    }
    std::string out;
    return name.toUTF8String(out);
}

}  // namespace server
