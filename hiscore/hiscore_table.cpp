#include "hiscore/hiscore_table.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/cp865.h"
#include "platform/dos.h"

namespace hiscore {

using platform::cp865;

HiScoreTable hiScoreTable;

void resetHiScoreTable() { hiScoreTable = HiScoreTable{}; }

HiScoreUpdate hiScoreUpdate;

void resetHiScoreUpdate() { hiScoreUpdate = HiScoreUpdate{}; }

namespace dos = platform::dos;
namespace console = platform::console;

std::string_view HiScoreEntry::nameText() const {
    return {reinterpret_cast<const char*>(name.data()), std::min<std::size_t>(nameLength, kMaxName)};
}

void HiScoreEntry::setName(std::string_view text) {
    nameLength = static_cast<std::uint8_t>(std::min(text.size(), kMaxName));
    std::memcpy(name.data(), text.data(), nameLength);
}

std::array<std::uint8_t, kTableBytes> tableBytes(const HiScoreTable& table) {
    std::array<std::uint8_t, kTableBytes> bytes{};
    for (int r = 0; r < kRanks; ++r) {
        const HiScoreEntry& e = table.entries[r];
        std::uint8_t* at = bytes.data() + kEntryBytes * r;
        at[0] = e.nameLength;
        std::memcpy(at + 1, e.name.data(), 40);
        at[41] = static_cast<std::uint8_t>(e.score & 0xFF);
        at[42] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(e.score) >> 8);
        at[43] = e.difficulty;
    }
    return bytes;
}

void setTableBytes(HiScoreTable& table, const std::array<std::uint8_t, kTableBytes>& bytes) {
    for (int r = 0; r < kRanks; ++r) {
        HiScoreEntry& e = table.entries[r];
        const std::uint8_t* at = bytes.data() + kEntryBytes * r;
        e.nameLength = at[0];
        std::memcpy(e.name.data(), at + 1, 40);
        e.score = static_cast<std::int16_t>(at[41] | at[42] << 8);
        e.difficulty = at[43];
    }
}

std::int16_t resultOf(std::int16_t score, std::int16_t difficulty) {
    long product = long{score} * difficulty;
    return static_cast<std::int16_t>(std::clamp(product, -32768L, 32767L));
}

namespace {

// What the table is as the file's bytes, remembered as the file's state.
void rememberFile(const std::array<std::uint8_t, kTableBytes>& bytes) {
    std::copy_n(bytes.begin(), kFileBytes, hiScoreUpdate.fileBytes.begin());
    hiScoreUpdate.known = true;
    hiScoreUpdate.rank = 0;
}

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
    if (hiScoreUpdate.rank) {
        const HiScoreEntry& mine = hiScoreUpdate.entry;
        int rank = 0;
        for (int r = 1; r <= kRanks && !rank; ++r)
            if (merged.entries[r - 1].score < mine.score) rank = r < kRanks ? r : -1;
        if (rank > 0) {
            for (int r = 9; r >= rank; --r) merged.entries[r] = merged.entries[r - 1];
            merged.entries[rank - 1] = mine;
        }
    }
    hiScoreTable = merged;
}

}  // namespace

void loadHiScores() {
    // Under the folder's lock: a game that finds no file must not write
    // the default table over one another game has just saved.
    dos::UpdateLock lock(kFileName);
    dos::FileHandle f = -1;
    auto bytes = tableBytes(hiScoreTable);
    int opened = dos::openFile(kFileName, dos::Access::ReadWrite, f);
    // Only a file that is not there is missing; one that is there and cannot
    // be opened (no permission, a folder, a link that loops) is the error
    // stop, and is left as it is.
    if (opened != dos::error::None && opened != dos::error::FileNotFound) dos::runtimeError(opened);
    if (opened == dos::error::FileNotFound) {
        for (HiScoreEntry& e : hiScoreTable.entries) {
            e.setName("Knurrvik");
            e.score = 200;
        }
        bytes = tableBytes(hiScoreTable);
        // Created whole or not at all: a new file is never left short.
        if (int code = dos::replaceFileStart(kFileName, bytes.data(), kFileBytes, false); code != dos::error::None)
            dos::runtimeError(code);
        rememberFile(bytes);
        return;
    }
    // The first 432 bytes; the tenth entry's last name bytes, score and
    // difficulty keep what memory held.
    dos::readOrStop(f, bytes.data(), kFileBytes);
    dos::closeOrStop(f);
    setTableBytes(hiScoreTable, bytes);
    rememberFile(bytes);
}

int placeScore(std::int16_t result) {
    for (int r = 1; r <= kRanks; ++r)
        if (hiScoreTable.entries[r - 1].score < result) return r < kRanks ? r : 0;
    return 0;
}

void enterHiScore(int rank, std::int16_t result, std::uint8_t difficulty) {
    auto& entries = hiScoreTable.entries;
    for (int r = 9; r >= rank; --r) entries[r] = entries[r - 1];
    console::write("! You are in! Rank ");
    console::write(static_cast<long>(rank));
    console::writeLine("!!");
    if (rank == 1) console::writeLine(" Stoopid!! 1st place! Fuck you!");
    static constexpr auto kPrompt = cp865("\n\r Jøur næim : ");
    console::write(kPrompt);
    std::string line = console::readLine();
    HiScoreEntry& e = entries[rank - 1];
    e.setName(line);
    e.score = result;
    e.difficulty = difficulty;
    hiScoreUpdate.rank = rank;
    hiScoreUpdate.entry = e;
}

void saveHiScores() {
    // The file again, under the lock: what another game saved since this
    // one read it stays, and this run's entry goes in once.
    dos::UpdateLock lock(kFileName);
    std::array<std::uint8_t, kFileBytes> now;
    if (hiScoreUpdate.known && readFileNow(now) && now != hiScoreUpdate.fileBytes) takeInFile(now);
    auto bytes = tableBytes(hiScoreTable);
    // Over the old file in one step, keeping any bytes it has beyond 432.
    if (int code = dos::replaceFileStart(kFileName, bytes.data(), kFileBytes, true); code != dos::error::None)
        dos::runtimeError(code);
    rememberFile(bytes);
}

}  // namespace hiscore
