/*
 * Copies plain rank records into the game's own table and returns its serialised bytes as a
 * string; the shorter forms only build the rank list and pass it on.
 */
#include "tests/support/hiscore_file.h"

#include <algorithm>

#include "hiscore/hiscore_table.h"

std::string hiScoreFile(const std::vector<HiScoreRank>& ranks) {
    hiscore::HiScoreTable table;
    // Ranks beyond hiscore::kRanks are dropped without an error; entries not reached keep their
    // constructed state.
    for (std::size_t r = 0; r < std::min<std::size_t>(ranks.size(), hiscore::kRanks); ++r) {
        hiscore::HiScoreEntry& e = table.entries[r];
        e.setName(ranks[r].name);
        e.score = ranks[r].score;
        e.difficulty = ranks[r].difficulty;
    }
    auto bytes = hiscore::tableBytes(table);
    return std::string(bytes.begin(), bytes.begin() + hiscore::kFileBytes);
}

std::string hiScoreFile(const HiScoreRank& rank, int count) {
    return hiScoreFile(std::vector<HiScoreRank>(static_cast<std::size_t>(count), rank));
}

std::string defaultHiScoreFile() { return hiScoreFile({"Knurrvik", 200, 0}); }
