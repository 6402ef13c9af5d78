/*
 * Makes 32-digit lowercase hex tokens from 16 kernel random bytes, and checks a text for that form
 * alone, not for having been issued.
 */
#include "server/random_token.h"

#include <sys/random.h>

#include <cstdint>
#include <stdexcept>

namespace server {

std::string randomToken() {
    std::uint8_t bytes[16];
    // getrandom may give fewer bytes than asked, so the loop resumes after those it got.
    for (std::size_t got = 0; got < sizeof bytes;) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes from the kernel");
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool isToken(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace server
