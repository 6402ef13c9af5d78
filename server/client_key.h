// The key that a client's connections and requests count under.
#pragma once

#include <string>

namespace server {

// An IPv4 address as it is (an IPv4-mapped IPv6 address, ::ffff:a.b.c.d,
// as its IPv4 one); an IPv6 address by its /64, one subscriber's prefix,
// which a client can fill with addresses of its own; anything else (a
// proxy's text that is no address) as it is.
std::string clientKey(const std::string& address);

}  // namespace server
