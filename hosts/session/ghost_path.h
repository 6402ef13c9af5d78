// A ghost: where the player's face was in every frame of a run's games,
// level by level, to be drawn over another game of the same start. It is
// taken from play as it goes (game/play_watch.h), so it is what the
// replay itself did, never what a recording says of itself.
//
// A frame is keyed by the retrace it ended on, counted from the level's
// first frame: a host that shows a live game at retrace n of its level
// shows the ghost's frame of retrace n of the same level. The file:
//
//   "PLGH", version (1 byte, 1), games (1 byte)
//   each game: difficulty (1 byte), score at its last frame (int16 LE),
//              levels (1 byte)
//   each level: its number (1 byte), frames (varint), the first frame
//               (retrace, x, hopOffset, jumpHeight as zigzag varints,
//               tile 1 byte), then five streams of one value for each
//               later frame: retraces since the frame before less one,
//               and the changes of x, hopOffset and jumpHeight (zigzag
//               varints), and the tile (1 byte); each stream as its
//               length unpacked (varint), its length packed (varint) and
//               the packed bytes.
//
// Packed: tokens, a byte c < 80h followed by c + 1 bytes as they are, or
// c >= 80h for (c & 7Fh) + 3 bytes copied from a varint distance back.
// The face moves in one step pattern for seconds at a time (five ticks in
// seven retraces, the same hop again and again), so a stream of one kind
// of change repeats itself and packs to a few hundred bytes a level.
// Varints are little-endian base 128. The tile is the face's index (0..4:
// neutral, left, right, rising, landed). Everything read back is capped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/session/play_watchers.h"

namespace hosts::session {

struct GhostFrame {
    std::uint32_t retrace = 0;  // since the level's first frame
    std::int16_t x = 0, hopOffset = 0, jumpHeight = 0;
    std::uint8_t tile = 0;  // 0..4
    bool operator==(const GhostFrame&) const = default;
};

struct GhostLevel {
    int level = 1;
    std::vector<GhostFrame> frames;  // by retrace, rising
    bool operator==(const GhostLevel&) const = default;
};

struct GhostGame {
    int difficulty = 1;
    int score = 0;  // Kr at its last frame
    std::vector<GhostLevel> levels;
    bool operator==(const GhostGame&) const = default;
};

struct GhostPath {
    std::vector<GhostGame> games;
    bool operator==(const GhostPath&) const = default;
};

inline constexpr std::uint8_t kGhostVersion = 1;
// Caps on what is read back: a session of the headless host's hour at
// most, in the levels of a few games.
inline constexpr std::size_t kMaxGhostBytes = 1 << 20;
inline constexpr std::size_t kMaxGhostGames = 16;
inline constexpr std::size_t kMaxGhostLevels = 8;  // of one game
inline constexpr std::uint32_t kMaxGhostFrames = 70 * 3600;  // of the whole file
inline constexpr int kMaxGhostLevelNumber = 9;

// A file that is not a ghost this program reads.
struct GhostError {
    std::string message;
};

std::vector<std::uint8_t> ghostBytes(const GhostPath& path);
GhostPath readGhost(std::span<const std::uint8_t> bytes);  // throws GhostError
// A file that starts as a ghost does (and not as a recording).
bool looksLikeGhost(std::span<const std::uint8_t> bytes);

// The face's tile index for a sheet tile offset (game::tile), and back.
std::uint8_t faceIndex(std::uint16_t tileOffset);
std::uint16_t faceTile(std::uint8_t index);

// Records the games played from now on, beside whatever else watches play.
class GhostRecorder : public SharedWatcher {
public:
    const GhostPath& path() const { return path_; }

    void gameStarted(const game::PlayState& s, std::uint32_t generator) override;
    void framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) override;

private:
    GhostPath path_;
    std::uint64_t levelStart_ = 0;
    std::uint32_t frames_ = 0;
};

}  // namespace hosts::session
