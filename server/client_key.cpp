/*
 * Parses the text as IPv6 and rewrites it in one canonical form; whatever does not parse, plain
 * IPv4 included, comes back untouched.
 */
#include "server/client_key.h"

#include <arpa/inet.h>

#include <cstring>

namespace server {

std::string clientKey(const std::string& address) {
    in6_addr six{};
    if (inet_pton(AF_INET6, address.c_str(), &six) != 1) return address;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(six.s6_addr, kMapped, sizeof kMapped) == 0) {
        in_addr four{};
        std::memcpy(&four, six.s6_addr + 12, 4);
        inet_ntop(AF_INET, &four, text, sizeof text);
        return text;
    }
    // Clears the low 64 bits: 2001:db8::1 and 2001:db8::2 both give 2001:db8::/64.
    std::memset(six.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &six, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace server
