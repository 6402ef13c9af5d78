// Recordings: everything a later run needs to repeat a session exactly.
//
// A recording is a script of the headless host with more lines: the start
// (time of day, heap, card, a hash of every data file and of the hi-score
// file as found), input at exact program times, and the results (exit code
// and hashes of the last screen, of the sound and of the hi-score file as
// left). Times are written "N+K": K program-time units after retrace N
// began (1/(44,100 x 1,193,182) s each). Such an event is handled after
// everything else due at that moment, as a real-time host hands keys over
// when the program has caught up with them.
//
//   format 2                  program 1.2.0          (the format and the program that wrote it)
//   clock 12:00:00            heap 512000            card yes
//   file Game.mod 0f3c...     file Snurrbas.hi missing
//   hiscore-bytes 432 BASE64  (the starting table itself, or "missing")
//   1234+5678 press Left      1240+10 release Left   1300+99 typed 91 28
//   2000+0 end                (the session was cut here: the window closed)
//   575 tap Space             (script lines keep their meaning: at retrace 575)
//   until 7000                (the run was cut when retrace 7000 began)
//   result exit 1             result screen 9ab0...  result sound ...   result hiscore ...
//
// Here are its parts and how a session takes them; recording_text.h writes
// them in these lines, recording_reader.h reads them back, and
// replay_differences.h says what a replay finds unlike them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/hash.h"
#include "hosts/session/script.h"
#include "hosts/session/timed_input.h"

namespace hosts::session {

struct FileHash {
    std::string name;
    std::optional<Hash> hash;  // none: the file was missing (or unreadable)
};

// The format recordings are written in: 2 carries the starting table's own
// bytes and the program's version; 1 (no format line) named the table by
// its hash alone.
inline constexpr int kRecordingFormat = 2;
// The most of a starting table a recording carries: all the program reads.
inline constexpr std::size_t kMaxTableBytes = 432;

struct Start {
    int format = 1;
    std::string program;  // the version of the program that made it; empty: not said
    std::uint32_t clockSeconds = 12 * 3600;
    std::size_t heapBytes = 0;
    bool card = true;
    std::vector<FileHash> files;  // the data files, then the hi-score file
    // The hi-score file's bytes as the session found it (none: missing);
    // tableGiven false: a recording without them (or a table too long to carry).
    bool tableGiven = false;
    std::optional<std::vector<std::uint8_t>> table;
};

struct Results {
    std::optional<int> exitCode;  // none: the session was cut
    std::optional<Hash> screen, sound;  // none: a recording without the line
    std::optional<Hash> hiScores;  // none: the file was missing
    bool hiScoresGiven = true;  // false: a recording without the line
};

struct Recording {
    Start start;
    std::vector<ScriptEvent> script;  // input given by retrace, as in a script
    std::vector<TimedEvent> events;  // in time order; an End, if any, last
    std::optional<std::uint64_t> until;
    std::optional<Results> results;
};

// The start as the emulated PC finds it now (powered on, in its folder).
Start startOfSession(std::uint32_t clockSeconds, std::size_t heapBytes, bool card);
// The results as the program left them.
Results resultsOfSession(std::optional<int> exitCode, const Hash& sound);
// Hash of what the display shows at the given retrace (the dump's bytes).
Hash screenHash(std::uint64_t retrace);

}  // namespace hosts::session
