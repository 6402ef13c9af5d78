// A song as written in assets/music/: instruments described by their sound,
// patterns of 64 rows by 4 channels, and an order list.
//
//   title "NAME"
//   instrument SLOT "NAME" KIND key=value ...   (KIND: tone drum voice jingle)
//   order 0 1 2 ...
//   pattern N
//   RR  C-3 01 C40 | --- .. ... | ... | ...    (row RR: note, instrument, effect)
//
// Notes are C-1..B-4 (the periods of finetune 0), "---" none; instrument
// ".." none; effect three hex digits as in the file, "..." none. Rows not
// written are empty. A '#' after a space (or at the start) begins a comment.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace modgen {

inline constexpr int kChannels = 4, kRows = 64, kSlots = 31;

struct Cell {
    std::uint16_t period = 0;
    std::uint8_t sample = 0, effect = 0, param = 0;
};

struct Pattern {
    std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Instrument {
    int slot = 0;  // 1..31
    std::string name;  // up to 22 characters in the file
    std::string kind;  // tone, drum, voice, jingle
    std::map<std::string, std::string> params;
    int line = 0;  // where it was written, for messages
};

struct Song {
    std::string title;
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
    std::vector<int> order;
};

// A fault in a song text, with the line it is on.
struct SongError {
    int line;
    std::string message;
};

Song parseSong(std::string_view text);

// The period of a tracker note "C-1".."B-4" (finetune 0), or 0 for "---".
// Throws SongError (line 0) for anything else.
std::uint16_t periodOf(std::string_view note);

}  // namespace modgen
