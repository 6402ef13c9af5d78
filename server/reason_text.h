// The words the table's reasons are made of: a size, a length of time, a
// list. A reason is made from the constant it names, so that the two never
// disagree, and reads as if written out: "256 KB", "20 minutes", "a day",
// "easy, hard or impossible".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

// Whole megabytes in MB, whole kilobytes and anything from 10 KB in KB
// (rounded down), less in bytes.
std::string sizeText(std::int64_t bytes);
// In the largest unit it is whole in: "a day", "20 minutes", "90 seconds".
std::string durationText(std::int64_t seconds);
// "a", "a or b", "a, b or c" (with `last` "or"; "and" likewise).
std::string listText(const std::vector<std::string>& items, const std::string& last);

}  // namespace server
