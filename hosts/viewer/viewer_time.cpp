/*
 * Reads the speeds and times a viewer is given as text, and writes them back as text. Both parsers
 * accept the whole text or return nothing, so a half-read value never reaches the caller. Times
 * become whole retraces, 70 to the second, and the integer divisions round down. No state is kept
 * between calls.
 */
#include "hosts/viewer/viewer_time.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "hosts/session/script.h"

namespace hosts::viewer {

namespace {

// Twelve digits at most keep the callers' multiplications by 60 and 70 far from overflow.
// Comparing `end` refuses trailing characters: "12x" returns false, though `value` may already
// hold 12.
bool wholeNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<int> parseSpeed(std::string_view text) {
    static constexpr std::string_view kNames[][2] = {{"1/4", "0.25"}, {"1/2", "0.5"}, {"1", "1x"},       {"2", "2x"},
                                                     {"4", "4x"},     {"8", "8x"},    {"max", "fastest"}};
    // The row number is the result, so the rows must stay in the order of kViewerSpeeds.
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (text == kNames[i][0] || text == kNames[i][1]) return static_cast<int>(i);
    return std::nullopt;
}

std::string speedName(int speed) {
    static const char* const kNames[] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x", "as fast as it goes"};
    return kNames[std::clamp(speed, 0, kFastest)];
}

std::optional<std::uint64_t> parseViewerTime(std::string_view text) {
    std::uint64_t value = 0;
    if (!text.empty() && text[0] == 'r') {
        if (!wholeNumber(text.substr(1), value) || value == 0 || value > hosts::session::kMaxRetrace)
            return std::nullopt;
        return value;
    }
    // [[H:]M:]S[.fraction]: each part before the seconds is a whole number.
    std::uint64_t whole = 0;
    std::string_view seconds = text;
    // Takes one part before a colon each time round, two at most. "1:02:03" makes `whole` 1, then
    // 62 minutes, and with the seconds 3723 s, retrace 260610.
    for (int parts = 0; seconds.find(':') != std::string_view::npos; ++parts) {
        auto colon = seconds.find(':');
        if (parts == 2 || !wholeNumber(seconds.substr(0, colon), value)) return std::nullopt;
        whole = whole * 60 + value;
        seconds.remove_prefix(colon + 1);
        if (whole > 3'600'000) return std::nullopt;
    }
    auto dot = seconds.find('.');
    // Without a dot, substr takes all that is left. Seconds above 59 pass only when nothing but
    // zero stands before them: "90" is read, "1:90" is not.
    if (!wholeNumber(seconds.substr(0, dot), value) || (whole && value > 59)) return std::nullopt;
    std::uint64_t retraces = (whole * 60 + value) * kRetracesPerSecond;
    if (dot != std::string_view::npos) {
        std::string_view fraction = seconds.substr(dot + 1);
        std::uint64_t digits = 0;
        if (fraction.empty() || fraction.size() > 6 || !wholeNumber(fraction, digits)) return std::nullopt;
        // Dividing by ten to the number of digits gives them their place: ".25" adds 25 * 70 / 100
        // = 17 retraces.
        retraces += digits * kRetracesPerSecond / static_cast<std::uint64_t>(std::pow(10, fraction.size()));
    }
    if (retraces > hosts::session::kMaxRetrace) return std::nullopt;
    // Retraces count from 1, so "0" gives the first one.
    return std::max<std::uint64_t>(retraces, 1);
}

std::string retraceTime(std::uint64_t retrace) {
    std::uint64_t hundredths = retrace * 100 / kRetracesPerSecond, s = hundredths / 100;
    char text[40];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                      static_cast<unsigned long long>(hundredths % 100));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(hundredths % 100));
    return text;
}

}  // namespace hosts::viewer
