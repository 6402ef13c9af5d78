// The ghost the page races (hosts/ghost/ghost_race.h): one for the page,
// handed over by page.js (raceGhost) as a ghost file's bytes and who made
// it (the online table's GET /api/runs/ID/ghost), drawn over the
// host's copy of each picture and hidden or shown by G in play. The
// program never sees it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/display.h"

namespace hosts::web {

// Over the host's copy of retrace `retrace`'s picture, when a ghost is raced.
void drawPageGhost(platform::DisplayCapture& shown, std::uint64_t retrace);
// A key of the page's (KeyboardEvent.code) went down while `retrace` was
// shown: G in play hides or shows the ghost. True when it did.
bool pageGhostKey(std::string_view code, std::uint64_t retrace);

// The files page.js hands a ghost over in (it has the file system, not the
// program's memory): the ghost file's bytes, who made it and the note to
// show in place of the one made of it (UTF-8, empty for none).
inline constexpr const char* kGhostFile = "/ghost/race";
inline constexpr const char* kGhostWhoseFile = "/ghost/whose";
inline constexpr const char* kGhostNoteFile = "/ghost/note";
inline constexpr const char* kGhostRefusalFile = "/ghost/refusal";

}  // namespace hosts::web

extern "C" {
// The page's ghost from now on, in place of any before, from kGhostFile,
// kGhostWhoseFile and kGhostNoteFile; none when kGhostFile is missing. 0 when taken (or
// dropped), else 1 with the reason in kGhostRefusalFile.
int plumpedal_race_ghost();
}
