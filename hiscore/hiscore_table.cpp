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

void loadHiScores() {
    HiScoreFileUpdate update(false);  // no default table over a save another game made just now
    dos::FileHandle f = -1;
    auto bytes = tableBytes(hiScoreTable);
    int opened = dos::openFile(kFileName, dos::Access::ReadWrite, f);
    // Only a file that is not there is missing; one there that cannot be opened
    // (no permission, a folder, a looping link) is the error stop, left as it is.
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
        return;
    }
    // The first 432 bytes; the tenth entry's last name bytes, score and
    // difficulty keep what memory held.
    dos::readOrStop(f, bytes.data(), kFileBytes);
    dos::closeOrStop(f);
    setTableBytes(hiScoreTable, bytes);
}

// The entry made here is the one this run puts into the file. Another game
// in the same folder may save while this one waits at the prompt: the save
// then takes the file as it is and enters this entry into it (by the rank
// rules, once), so neither is lost. Until the save the entry stays at its
// rank in the table, and the rank is noted for it.
void enterHiScore(int rank, std::int16_t result, std::uint8_t difficulty) {
    hiScoreUpdate.rank = rank;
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
}

void saveHiScores() {
    HiScoreFileUpdate update(true);  // the file read again: what another game saved stays
    auto bytes = tableBytes(hiScoreTable);  // over the old file in one step, keeping its bytes beyond 432
    if (int code = dos::replaceFileStart(kFileName, bytes.data(), kFileBytes, true); code != dos::error::None)
        dos::runtimeError(code);
}

int placeScore(std::int16_t result) {
    for (int r = 1; r <= kRanks; ++r)
        if (hiScoreTable.entries[r - 1].score < result) return r < kRanks ? r : 0;
    return 0;
}

}  // namespace hiscore
