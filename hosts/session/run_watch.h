// The games of a session, followed from outside the program as a host sees
// them: the hi-score file is written once after every game (and once more
// when the first hi-score screen creates it), and at that moment the play
// state still holds the game's difficulty, result and level. The file
// itself has the full name (the table in memory is cut to 20 for show); the
// rank and the name are the entry as the save put it into the file, which
// another game saving into the same folder meanwhile may have moved. Every
// host can follow them (the page too, which has no JSON for --result).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/game_trail.h"

namespace hosts::session {

struct GameResult {
    int difficulty = 1;  // 1 easy, 2 hard, 3 impossible
    std::optional<int> score;  // none when the result was held at the field's end
    int result = 0;  // score x difficulty, as the table holds it
    int levels = 0;  // levels played, the last one perhaps left with Esc
    bool finished = false;  // all four levels done, not left with Esc
    int rank = 0;  // 1..9 in the file as saved, 0 for none
    std::string name;  // UTF-8, empty without a rank
    std::uint64_t retrace = 0;  // when its hi-score file was seen written
    Hash fingerprint;  // the game's own (game_trail.h)
    std::vector<int> skipped;  // the levels left with the hidden keys, in order
};

class RunWatch {
public:
    // Before the program starts, in the session's folder.
    explicit RunWatch(std::filesystem::path dataDir);
    // At every retrace and once at the end: notes the games whose hi-score
    // file has been written since.
    void look(std::uint64_t retrace);
    const std::vector<GameResult>& games() const { return games_; }

private:
    std::filesystem::path dataDir_;
    bool creates_ = false;  // the first hi-score screen will make the file
    std::uint64_t writesAtStart_ = 0;
    std::vector<GameResult> games_;
    GameTrail trail_;
};

}  // namespace hosts::session
