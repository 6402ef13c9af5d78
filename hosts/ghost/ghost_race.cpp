#include "hosts/ghost/ghost_race.h"

#include <algorithm>

#include "graphics/pictures.h"
#include "platform/cp865.h"
#include "platform/host.h"

namespace hosts::ghost {

GhostRace::GhostRace(session::GhostPath path, std::string whose, std::string note)
    : path_(std::move(path)), whose_(std::move(whose)), note_(std::move(note)) {}

void GhostRace::gameStarted(const game::PlayState& s, std::uint32_t) {
    // The ghost's best game of the live game's difficulty, else its best.
    racing_ = nullptr;
    for (bool sameDifficulty : {true, false}) {
        for (const session::GhostGame& g : path_.games)
            if ((!sameDifficulty || g.difficulty == s.difficulty) && (!racing_ || g.score > racing_->score))
                racing_ = &g;
        if (racing_) break;
    }
    inGame_ = true;
    level_ = 0;
}

void GhostRace::framePlayed(const game::PlayState& s, std::uint32_t, bool) {
    if (!inGame_) return;
    const platform::Host* host = platform::attachedHost();
    const std::uint64_t retrace = host ? host->retracesBegun() : lastFrame_ + 1;
    if (s.level != level_ || retrace < lastFrame_) {
        level_ = s.level;
        levelStart_ = retrace;
    }
    lastFrame_ = retrace;
}

bool GhostRace::inPlay(std::uint64_t retrace) const {
    // A frame of play is shown at the retrace after the one it waited for
    // (and a key may come while the next is made); once no frame has come
    // for two retraces, the level is over.
    return inGame_ && level_ > 0 && retrace + 1 >= lastFrame_ && retrace <= lastFrame_ + 2;
}

std::optional<GhostRace::Face> GhostRace::faceAt(std::uint64_t retrace) const {
    if (!racing_ || !inPlay(retrace)) return std::nullopt;
    const auto level = std::find_if(racing_->levels.begin(), racing_->levels.end(),
                                    [&](const session::GhostLevel& l) { return l.level == level_; });
    if (level == racing_->levels.end() || level->frames.empty()) return std::nullopt;
    const std::uint64_t at = lastFrame_ - levelStart_;
    // The ghost's frame of this retrace of the level, or the one before it
    // where the ghost's game took a retrace more for a frame.
    auto after = std::upper_bound(level->frames.begin(), level->frames.end(), at,
                                  [](std::uint64_t r, const session::GhostFrame& f) { return r < f.retrace; });
    if (after == level->frames.begin()) return std::nullopt;
    const session::GhostFrame& f = *std::prev(after);
    // Past the ghost's last frame of the level it has left it.
    if (after == level->frames.end() && at > f.retrace + 1) return std::nullopt;
    return Face{f.x, 160 + (f.hopOffset >> 3), f.tile};
}

std::string GhostRace::note() const {
    if (!note_.empty()) return platform::utf8ToCp865(note_).substr(0, 39);  // what the band holds
    std::string text = "Ghost: " + platform::utf8ToCp865(whose_).substr(0, 20);
    if (racing_) text += " " + std::to_string(racing_->score) + " Kr";
    return text;
}

bool GhostRace::drawOver(platform::DisplayCapture& shown, std::uint64_t retrace) {
    if (!shown_ || shown.mode != 0x13 || !inPlay(retrace) || !racing_) return false;
    if (std::optional<Face> f = faceAt(retrace)) {
        FaceTile tile;
        const std::uint16_t from = session::faceTile(f->tile);
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c)
                tile[r * 20 + c] = graphics::SpriteSheet.block[static_cast<std::uint16_t>(from + r * 320 + c)];
        painter_.face(shown, tile, f->x, f->y);
    }
    painter_.note(shown, note());
    return true;
}

std::unique_ptr<GhostRace> raceFromBytes(std::span<const std::uint8_t> bytes, const std::string& whose,
                                         std::string& why, const std::string& note) {
    try {
        return std::make_unique<GhostRace>(session::readGhost(bytes), whose, note);
    } catch (const session::GhostError& e) {
        why = e.message;
        return nullptr;
    }
}

}  // namespace hosts::ghost
