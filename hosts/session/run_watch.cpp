#include "hosts/session/run_watch.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "game/play_state.h"
#include "hiscore/hiscore_table.h"
#include "platform/cp865.h"
#include "platform/dos.h"

namespace hosts::session {

namespace {

// The hi-score file as the program finds it: an exact name first, otherwise
// the first entry in byte order that matches without regard to case.
std::filesystem::path hiScoreFile(const std::filesystem::path& dir) {
    std::string wanted(hiscore::kFileName), found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name == wanted) return entry.path();
        if (strcasecmp(name.c_str(), wanted.c_str()) == 0 && (found.empty() || name < found)) found = name;
    }
    return dir / (found.empty() ? wanted : found);
}

// The file's first 432 bytes into the table, as loading does; false when
// it cannot be read whole.
bool readTable(const std::filesystem::path& dir, hiscore::HiScoreTable& table) {
    std::ifstream in(hiScoreFile(dir), std::ios::binary);
    auto bytes = hiscore::tableBytes(table);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), hiscore::kFileBytes)) return false;
    hiscore::setTableBytes(table, bytes);
    return true;
}

// The name at `rank` in the bytes a save wrote, whole (the table in memory
// is cut to 20 for show).
std::string savedName(const std::array<std::uint8_t, hiscore::kFileBytes>& file, int rank) {
    std::array<std::uint8_t, hiscore::kTableBytes> bytes{};
    std::copy(file.begin(), file.end(), bytes.begin());
    hiscore::HiScoreTable table;
    hiscore::setTableBytes(table, bytes);
    return platform::cp865ToUtf8(table.entries[rank - 1].nameText());
}

}  // namespace

RunWatch::RunWatch(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {
    writesAtStart_ = platform::dos::dosState.filesWritten;
    // Without a file the first hi-score screen writes the default table first.
    hiscore::HiScoreTable table;
    creates_ = !readTable(dataDir_, table);
}

void RunWatch::look(std::uint64_t retrace) {
    std::uint64_t writes = platform::dos::dosState.filesWritten - writesAtStart_;
    std::uint64_t saved = creates_ && writes > 0 ? writes - 1 : writes;
    if (saved <= games_.size()) return;
    // Only the hi-score screen writes, once a game, and a game is many
    // retraces long: one new game at most since the last look.
    const game::PlayState& play = game::playState;
    GameResult g;
    g.difficulty = play.difficulty;
    g.result = play.score;
    // The result is score x difficulty held to 16 bits; away from the ends
    // the score comes back whole.
    if (play.difficulty > 0 && play.score % play.difficulty == 0 && play.score > -32768 && play.score < 32767)
        g.score = play.score / play.difficulty;
    // The level is counted on past the last one played, finished or left.
    g.levels = play.level - 1;
    g.finished = !play.quitRequested && play.level == 5;
    // The entry as the save put it into the file: another game in the same
    // folder may have saved meanwhile, above it or at its score, moving it
    // down or off the table.
    const hiscore::HiScoreUpdate& update = hiscore::hiScoreUpdate;
    g.rank = update.known ? update.savedRank : 0;
    if (g.rank) g.name = savedName(update.fileBytes, g.rank);
    g.retrace = retrace;
    g.fingerprint = trail_.fingerprint();
    g.skipped = trail_.skippedLevels();
    games_.push_back(g);
}

}  // namespace hosts::session
