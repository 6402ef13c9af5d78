// The hi-score table and its file "Snurrbas.hi": ten 44-byte entries, of
// which the file holds the first 432 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos.h"

namespace hiscore {

inline constexpr std::size_t kEntryBytes = 44, kTableBytes = 440, kFileBytes = 432;
inline constexpr int kRanks = 10;
inline constexpr std::size_t kMaxName = 40;
inline constexpr std::string_view kFileName = "Snurrbas.hi";

struct HiScoreEntry {
    std::uint8_t nameLength = 0;  // 0..40; a file may hold more, nothing reads past 40
    std::array<std::uint8_t, 40> name{};
    std::int16_t score = 0;
    std::uint8_t difficulty = 0;  // 1..3; 0 in the default table

    std::string_view nameText() const;
    void setName(std::string_view text);  // cut to 40; the bytes behind are kept
};

struct HiScoreTable {
    std::array<HiScoreEntry, kRanks> entries{};  // rank 1 first
};

extern HiScoreTable hiScoreTable;
void resetHiScoreTable();  // empty, until the file is read

// What this run knows of the file since it last read or wrote it: those
// bytes, and the rank of the entry it made since (still at that rank in the
// table). Another game in the same folder may save while this one waits at
// the name prompt; the save then takes the file as it is now and puts this
// run's one entry into it, perhaps lower down or not at all. Where it went
// is kept for whoever follows the games from outside.
struct HiScoreUpdate {
    bool known = false;
    std::array<std::uint8_t, kFileBytes> fileBytes{};
    int rank = 0;  // 0: no entry made since
    int savedRank = 0;  // where the last load or save left that entry in fileBytes; 0: not there
};

extern HiScoreUpdate hiScoreUpdate;
void resetHiScoreUpdate();

// Around a load or a save: the folder's lock, held while the file is read
// and written. With `merge` the file is read again first, and a table
// another game saved since this run read it is taken in, with this run's
// entry put into it by the ranking rules. At the end the file's bytes, as
// the table now holds them, are what this run knows of the file.
class HiScoreFileUpdate {
public:
    explicit HiScoreFileUpdate(bool merge);
    ~HiScoreFileUpdate();
    HiScoreFileUpdate(const HiScoreFileUpdate&) = delete;
    HiScoreFileUpdate& operator=(const HiScoreFileUpdate&) = delete;

private:
    platform::dos::UpdateLock lock_;
    int exceptions_;  // in flight at the start: a stop on the way remembers nothing
};

// The table as the bytes it is in memory and in the file (little-endian scores).
std::array<std::uint8_t, kTableBytes> tableBytes(const HiScoreTable& table);
void setTableBytes(HiScoreTable& table, const std::array<std::uint8_t, kTableBytes>& bytes);

// The game's score times its difficulty, held to the 16-bit field.
std::int16_t resultOf(std::int16_t score, std::int16_t difficulty);

// From the file; without one, the default table, written as a new file.
void loadHiScores();
// The rank 1..9 the result earns, or 0.
int placeScore(std::int16_t result);
// Makes room at `rank` and asks for the name on the console.
void enterHiScore(int rank, std::int16_t result, std::uint8_t difficulty);
void saveHiScores();

}  // namespace hiscore
