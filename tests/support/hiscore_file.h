// Hi-score files for tests, benchmarks and scripts to start from, written
// by the game's own layout (hiscore::tableBytes): the one writer of the
// 432 bytes outside the game. tools/utilities/hiscore_file.cpp offers it
// to scripts as build/tools/plumpedal-hiscore-file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HiScoreRank {
    std::string name;  // code page 865, at most 40 bytes
    std::int16_t score = 0;
    std::uint8_t difficulty = 1;
};

// The file's 432 bytes for these ranks, rank 1 first; ranks not given are empty.
std::string hiScoreFile(const std::vector<HiScoreRank>& ranks);
// The same rank `count` times (a table that any result, or none, beats).
std::string hiScoreFile(const HiScoreRank& rank, int count = 10);
// "Knurrvik", 200, difficulty 0, ten times: the table the game makes itself.
std::string defaultHiScoreFile();
