// The words the table's reasons are made of, as a client reads them.
#include "server/reason_text.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs an input with its exact wording, so a changed space, plural or unit fails the
// test.
TEST(ReasonText, SizesLengthsOfTimeAndListsReadAsWrittenOut) {
    // 10300 is 60 bytes over 10 * 1024 and still reads as 10 KB, while one and a half megabytes
    // stays in kilobytes, keeping its half.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 bytes"},         {900, "900 bytes"},        {1000, "1000 bytes"},
        {2048, "2 KB"},  // whole kilobytes below 10 KB were "2048 bytes"
        {8 * 1024, "8 KB"},     {10300, "10 KB"},          {96 * 1024, "96 KB"},
        {256 * 1024, "256 KB"}, {4 * 1024 * 1024, "4 MB"}, {3 * 1024 * 1024 / 2, "1536 KB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(server::sizeText(bytes), text) << bytes;
    // The expected unit is the largest that divides the time evenly: 36 hours is no whole number
    // of days. A single unit takes an article, not a 1.
    const std::pair<std::int64_t, const char*> durations[] = {
        {1, "a second"},   {90, "90 seconds"},   {60, "a minute"},          {20 * 60, "20 minutes"},
        {3600, "an hour"}, {24 * 3600, "a day"}, {2 * 24 * 3600, "2 days"}, {36 * 3600, "36 hours"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(server::durationText(seconds), text) << seconds;
    EXPECT_EQ(server::listText({"easy"}, "or"), "easy");
    EXPECT_EQ(server::listText({"2", "3"}, "and"), "2 and 3");
    // The given word stands only before the last item, with no comma ahead of it.
    EXPECT_EQ(server::listText({"easy", "hard", "impossible"}, "or"), "easy, hard or impossible");
}

}  // namespace
