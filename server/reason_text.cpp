/*
 * Puts sizes, durations and lists into words without shared state, trying larger units first and
 * falling back to bytes or seconds.
 */
#include "server/reason_text.h"

namespace server {

std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kKB = 1024, kMB = 1024 * 1024;
    // The order matters: 262144 is no whole MB, so it gives "256 KB"; 10300 gives "10 KB", 10000
    // "10000 bytes".
    if (bytes > 0 && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    if (bytes > 0 && (bytes % kKB == 0 || bytes >= 10 * kKB)) return std::to_string(bytes / kKB) + " KB";
    return std::to_string(bytes) + " bytes";
}

std::string durationText(std::int64_t seconds) {
    struct Unit {
        std::int64_t seconds;
        const char *one, *many;
    };
    constexpr Unit kUnits[] = {{24 * 3600, "a day", "days"}, {3600, "an hour", "hours"}, {60, "a minute", "minutes"}};
    // Largest unit first: 5400 is no whole hour, so it becomes "90 minutes".
    for (const Unit& u : kUnits)
        if (seconds > 0 && seconds % u.seconds == 0)
            return seconds == u.seconds ? u.one : std::to_string(seconds / u.seconds) + " " + u.many;
    return seconds == 1 ? "a second" : std::to_string(seconds) + " seconds";
}

std::string listText(const std::vector<std::string>& items, const std::string& last) {
    std::string out;
    // Testing for the first item first keeps `last` out of a one-item list.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " " + last + " " : ", ") + items[i];
    return out;
}

}  // namespace server
