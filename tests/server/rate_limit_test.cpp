// The rate limiter's keys and its full map: an IPv6 /64 is one client (one
// subscriber's prefix holds more addresses than any map), an IPv4 address
// is its own, an IPv4-mapped IPv6 address is its IPv4 one; a full map makes
// room for a newcomer rather than refuse it.
#include "server/rate_limit.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "server/client_key.h"

namespace {

TEST(RateLimit, ClientsAreKeyedByTheirIPv4AddressOrTheirIPv6Slash64) {
    const struct {
        const char *first, *second;
        bool shared;
    } cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:DB8:1:2:0:0:0:7", "2001:db8:1:2::8", true},
        {"198.51.100.7", "198.51.100.8", false},
        {"198.51.100.7", "::ffff:198.51.100.7", true},
        {"::ffff:198.51.100.7", "::ffff:198.51.100.8", false},
        {"not an address", "not an address", true},
        {"not an address", "not an address either", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.first) + " and " + k.second);
        server::RateLimit limit(1);
        EXPECT_TRUE(limit.allow(k.first, 1000));
        EXPECT_EQ(limit.allow(k.second, 1000), !k.shared);
        EXPECT_EQ(server::clientKey(k.first) == server::clientKey(k.second), k.shared);
    }
}

TEST(RateLimit, AFullMapAdmitsANewcomerAndAWindowStillCountsUntilItGoes) {
    server::RateLimit limit(2);
    // One /64's addresses, past the map's size, take one window.
    char address[64];
    for (int i = 0; i < 100500; ++i) {
        std::snprintf(address, sizeof address, "2001:db8:0:1:%x:%x::1", i >> 16, i & 0xffff);
        limit.allow(address, 1000);
    }
    EXPECT_FALSE(limit.allow("2001:db8:0:1::99", 1000));
    EXPECT_TRUE(limit.allow("2001:db8:0:2::1", 1000)) << "a newcomer after one /64's flood";

    // Every window current and the map full: the newcomer is let in, the
    // oldest window goes, the newest ones still count.
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(address, sizeof address, "10.%d.%d.%d", i >> 16, (i >> 8) & 0xff, i & 0xff);
        limit.allow(address, 1001);
        limit.allow(address, 1001);
    }
    EXPECT_TRUE(limit.allow("203.0.113.1", 1002)) << "a newcomer to a full map";
    EXPECT_FALSE(limit.allow("10.1.134.159", 1002)) << "the newest window was dropped";
    // A window past its minute starts again.
    EXPECT_TRUE(limit.allow("10.1.134.159", 1062));
}

}  // namespace
