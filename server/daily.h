// The day's challenge: one start clock a UTC day, the same for everyone.
// It is drawn from the day and a secret of the server's (HMAC-SHA-256), so
// no one can know a day's clock before the day, and the first server to
// draw it keeps it in the database: a server started later, with another
// secret, hands out the same clock for that day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server {

inline constexpr std::int64_t kDaySeconds = 24 * 3600;
// The first day a daily table can be asked for; the last is today.
inline constexpr const char* kFirstDay = "2020-01-01";

// The UTC day of a time (seconds since the epoch), as YYYY-MM-DD.
std::string utcDay(std::int64_t time);
// When the UTC day of `time` ends: the first second of the next one.
std::int64_t dayEnd(std::int64_t time);
// The first second of a day written YYYY-MM-DD, or none when the text is
// not exactly such a date (a real one: no 2027-02-30).
std::optional<std::int64_t> dayStart(const std::string& day);

// The day's clock (seconds of the day, 0..86,399) for this secret.
std::uint32_t dailyClock(const std::string& secret, const std::string& day);

// The secret from a file: its bytes, 16 to 4,096 of them; none with the
// reason in `why` (the file is named, its contents never).
std::optional<std::string> readDailySecret(const std::string& path, std::string& why);
// 32 bytes from the kernel's random source, for a server given no file.
std::string randomDailySecret();

}  // namespace server
