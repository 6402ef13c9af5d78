/*
 * Holds the one ghost the page races, null when there is none: plumpedal_race_ghost builds it from
 * the handed-over files, and the drawing and key calls act on whatever it last left there.
 */
#include "hosts/web/web_ghost.h"

#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/ghost/ghost_race.h"

namespace hosts::web {

namespace {

std::unique_ptr<hosts::ghost::GhostRace> pageGhost;

}  // namespace

void drawPageGhost(platform::DisplayCapture& shown, std::uint64_t retrace) {
    if (pageGhost) pageGhost->drawOver(shown, retrace);
}

bool pageGhostKey(std::string_view code, std::uint64_t retrace) {
    if (code != "KeyG" || !pageGhost || !pageGhost->inPlay(retrace)) return false;
    pageGhost->toggle();
    return true;
}

}  // namespace hosts::web

namespace {

// At most `most` bytes of a file of the page's; none when it is missing.
std::optional<std::vector<std::uint8_t>> pageFile(const char* name, std::size_t most) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return std::nullopt;
    // One byte over the limit, so a longer file doesn't pass for one that just fits: with `most`
    // 256, a 300-byte file gives 257 bytes.
    std::vector<std::uint8_t> bytes(most + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int plumpedal_race_ghost() {
    using hosts::web::pageGhost;
    // Removed first, so that a reason found there afterwards belongs to this call.
    std::remove(hosts::web::kGhostRefusalFile);
    auto bytes = pageFile(hosts::web::kGhostFile, hosts::session::kMaxGhostBytes);
    if (!bytes) {
        pageGhost.reset();
        return 0;
    }
    // A missing name or note counts as empty; only a missing race file drops the ghost.
    auto whose = pageFile(hosts::web::kGhostWhoseFile, 256).value_or(std::vector<std::uint8_t>{});
    auto note = pageFile(hosts::web::kGhostNoteFile, 256).value_or(std::vector<std::uint8_t>{});
    std::string why;
    auto race = hosts::ghost::raceFromBytes(*bytes, std::string(whose.begin(), whose.end()), why,
                                            std::string(note.begin(), note.end()));
    // On a refusal `pageGhost` is left alone: a ghost raced before stays.
    if (!race) {
        if (std::FILE* f = std::fopen(hosts::web::kGhostRefusalFile, "wb")) {
            std::fputs(why.c_str(), f);
            std::fclose(f);
        }
        return 1;
    }
    pageGhost = std::move(race);
    return 0;
}
