// A ghost raced: another run's face drawn over the live game, on the same
// level at the same retrace of that level, with a note in the status band
// that says whose it is and its score. It watches play as the fingerprint
// does (hosts/session/play_watchers.h) and draws into the host's own copy
// of the display, so the program, its recordings, dumps, snaps and hashes
// are exactly as without it. The window, its viewer and the page each
// hold one; G hides and shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hosts/ghost/ghost_drawing.h"
#include "hosts/session/ghost_path.h"
#include "platform/display.h"

namespace hosts::ghost {

class GhostRace : public session::SharedWatcher {
public:
    // `whose`: who made it, in UTF-8 ("Kari", "my best run"), for the note;
    // `note`, when given, is the note as it is (UTF-8: "Today's best: Kari, 1,250").
    GhostRace(session::GhostPath path, std::string whose, std::string note = {});

    void toggle() { shown_ = !shown_; }
    bool shown() const { return shown_; }
    // Over the host's copy of the display at retrace `retrace`, as it is
    // about to be shown: true when the ghost was drawn (in play only).
    bool drawOver(platform::DisplayCapture& shown, std::uint64_t retrace);
    // The note for the game under way (code page 865): "Ghost: Kari 640 Kr",
    // the ghost's score at the last frame of the game it races.
    std::string note() const;

    // Where the ghost's face is for the live game at `retrace`, if it shows.
    struct Face {
        int x, y;
        std::uint8_t tile;
    };
    std::optional<Face> faceAt(std::uint64_t retrace) const;
    // Whether a level is being played while retrace `retrace` is shown.
    bool inPlay(std::uint64_t retrace) const;

    void gameStarted(const game::PlayState& s, std::uint32_t generator) override;
    void framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) override;

private:
    session::GhostPath path_;
    std::string whose_, note_;
    bool shown_ = true;
    const session::GhostGame* racing_ = nullptr;  // chosen at each game's start
    bool inGame_ = false;
    int level_ = 0;
    std::uint64_t levelStart_ = 0, lastFrame_ = 0;
    GhostPainter painter_;
};

// A ghost's bytes read as a game reads them (session::readGhost), with
// `whose` (and `note`) for its note; none, with the reason in `why`, for
// a file that is not one.
std::unique_ptr<GhostRace> raceFromBytes(std::span<const std::uint8_t> bytes, const std::string& whose,
                                         std::string& why, const std::string& note = {});

}  // namespace hosts::ghost
