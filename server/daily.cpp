/*
 * Converts between seconds since the epoch and UTC calendar days by integer arithmetic alone, and
 * derives a day's clock from a keyed hash of its date. Formatting goes from seconds to a floored
 * day number to year, month and day; parsing goes the other way, then back again to check itself.
 * The secret that keys the hash is read from a file or drawn at random.
 */
#include "server/daily.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>

#include "server/random_bytes.h"

namespace server {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's algorithms): no time zone, no library state.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls last: January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Rounds down where / rounds toward zero, so that times before 1970 land in their own day: -1 by
// 86,400 gives -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::string utcDay(std::int64_t time) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(floorDiv(time, kDaySeconds), y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::int64_t dayEnd(std::int64_t time) { return (floorDiv(time, kDaySeconds) + 1) * kDaySeconds; }

std::optional<std::int64_t> dayStart(const std::string& day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    // Only digits may reach stoll and stoul below, which would also take a sign or a space, or
    // throw.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (day[i] < '0' || day[i] > '9') return std::nullopt;
    const std::int64_t y = std::stoll(day.substr(0, 4));
    const auto m = static_cast<unsigned>(std::stoul(day.substr(5, 2)));
    const auto d = static_cast<unsigned>(std::stoul(day.substr(8, 2)));
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const std::int64_t days = daysFromCivil(y, m, d);
    // A day past the month's end comes back as another date.
    std::int64_t y2 = 0;
    unsigned m2 = 0, d2 = 0;
    civilFromDays(days, y2, m2, d2);
    if (y2 != y || m2 != m || d2 != d) return std::nullopt;
    return days * kDaySeconds;
}

std::uint32_t dailyClock(const std::string& secret, const std::string& day) {
    const std::string message = "plumpedal daily challenge " + day;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    // The first eight bytes, high byte first, make one 64-bit number, whose remainder is the
    // clock.
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | mac[i];
    return static_cast<std::uint32_t>(v % kDaySeconds);
}

std::optional<std::string> readDailySecret(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read the daily secret's file " + path;
        return std::nullopt;
    }
    std::string secret;
    // One byte more than the longest secret allowed, so that a longer file is refused, not cut
    // short.
    char buffer[4097];
    in.read(buffer, sizeof buffer);
    secret.assign(buffer, static_cast<std::size_t>(in.gcount()));
    if (secret.size() < 16 || secret.size() > 4096) {
        why = "the daily secret's file " + path + " must hold 16 to 4,096 bytes";
        return std::nullopt;
    }
    return secret;
}

std::string randomDailySecret() {
    std::string secret(32, '\0');
    randomBytes(secret.data(), secret.size());
    return secret;
}

}  // namespace server
