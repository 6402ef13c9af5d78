#include "hiscore/hiscore_table.h"

#include <algorithm>
#include <exception>

namespace hiscore {

namespace dos = platform::dos;

HiScoreUpdate hiScoreUpdate;

void resetHiScoreUpdate() { hiScoreUpdate = HiScoreUpdate{}; }

namespace {

// The file's 432 bytes as they are now, or false when they cannot be read
// (gone, or cut short): the save then writes what memory holds, as ever.
bool readFileNow(std::array<std::uint8_t, kFileBytes>& bytes) {
    dos::FileHandle f = -1;
    if (dos::openFile(kFileName, dos::Access::Read, f) != dos::error::None) return false;
    std::size_t got = 0;
    bool ok = dos::readFile(f, bytes.data(), kFileBytes, got) == dos::error::None && got == kFileBytes;
    dos::closeFile(f);
    return ok;
}

// Another game saved since this run read the file: its table is taken as
// it stands, and this run's entry, if it made one, goes in by the same
// rules as ever (it must beat a score, nine ranks can be won, an equal
// score already there keeps the higher place). The tenth entry's bytes
// beyond the file keep what memory holds, as a load keeps them.
void takeInFile(const std::array<std::uint8_t, kFileBytes>& now) {
    auto bytes = tableBytes(hiScoreTable);
    std::copy(now.begin(), now.end(), bytes.begin());
    HiScoreTable merged;
    setTableBytes(merged, bytes);
    int rank = 0;
    if (int made = hiScoreUpdate.rank; made >= 1 && made < kRanks) {
        const HiScoreEntry& mine = hiScoreTable.entries[made - 1];
        for (int r = 1; r <= kRanks && !rank; ++r)
            if (merged.entries[r - 1].score < mine.score) rank = r < kRanks ? r : -1;
        if (rank > 0) {
            for (int r = 9; r >= rank; --r) merged.entries[r] = merged.entries[r - 1];
            merged.entries[rank - 1] = mine;
        }
    }
    hiScoreTable = merged;
    hiScoreUpdate.rank = std::max(rank, 0);  // where the entry is now, if it stayed
}

}  // namespace

HiScoreFileUpdate::HiScoreFileUpdate(bool merge) : lock_(kFileName), exceptions_(std::uncaught_exceptions()) {
    std::array<std::uint8_t, kFileBytes> now;
    if (merge && hiScoreUpdate.known && readFileNow(now) && now != hiScoreUpdate.fileBytes) takeInFile(now);
}

HiScoreFileUpdate::~HiScoreFileUpdate() {
    if (std::uncaught_exceptions() != exceptions_) return;
    auto bytes = tableBytes(hiScoreTable);
    std::copy_n(bytes.begin(), kFileBytes, hiScoreUpdate.fileBytes.begin());
    hiScoreUpdate.known = true;
    hiScoreUpdate.savedRank = hiScoreUpdate.rank;
    hiScoreUpdate.rank = 0;
}

}  // namespace hiscore
