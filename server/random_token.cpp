/*
 * Turns 16 random bytes into 32 lowercase hex digits and checks text for that shape.
 */
#include "server/random_token.h"

#include <cstdint>

#include "server/random_bytes.h"

namespace server {

std::string randomToken() {
    std::uint8_t bytes[16];
    randomBytes(bytes, sizeof bytes);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // High half first: 0xa7 becomes a, then 7.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Judges form alone: upper-case digits fail.
bool isToken(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace server
