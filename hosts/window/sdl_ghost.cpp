// The ghost raced in the window (hosts/ghost/ghost_race.h): taken from a
// ghost file's bytes, drawn over the window's copy of each picture, and
// hidden or shown by G.
#include "hosts/window/sdl_host.h"

namespace hosts::window {

std::string SdlHost::raceGhost(std::span<const std::uint8_t> bytes, const std::string& whose, const std::string& note) {
    std::string why;
    std::unique_ptr<hosts::ghost::GhostRace> race = hosts::ghost::raceFromBytes(bytes, whose, why, note);
    if (!race) return why;
    ghost_ = std::move(race);
    redraw_ = true;
    return {};
}

bool SdlHost::ghostKey(const SDL_KeyboardEvent& e) {
    if (e.repeat || e.keysym.scancode != SDL_SCANCODE_G || !ghost_ || !ghost_->inPlay(shownRetrace_)) return false;
    ghost_->toggle();
    redraw_ = true;  // shown again at the next retrace, with or without it
    return true;
}

}  // namespace hosts::window
