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
//   format 2                  program 1.1.0          (the format and the program that wrote it)
//   clock 12:00:00            heap 512000            card yes
//   file Game.mod 0f3c...     file Snurrbas.hi missing
//   hiscore-bytes 432 BASE64  (the starting table itself, or "missing")
//   1234+5678 press Left      1240+10 release Left   1300+99 typed 91 28
//   2000+0 end                (the session was cut here: the window closed)
//   575 tap Space             (script lines keep their meaning: at retrace 575)
//   until 7000                (the run was cut when retrace 7000 began)
//   result exit 1             result screen 9ab0...  result sound ...   result hiscore ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/output_file.h"
#include "hosts/session/script.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace hosts::session {

// 128 bits of XXH3, as 32 hex digits.
using Hash = std::string;

// Hashes a stream of bytes.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const void* data, std::size_t bytes);
    Hash digest() const;

private:
    void* state_;
};

Hash hashBytes(const void* data, std::size_t bytes);

// A session's sound as the card played it: hashed for the recording's
// result, and written as a WAV when one is asked for. The same
// little-endian bytes go into both on any machine.
class SessionSound {
public:
    explicit SessionSound(const std::optional<std::filesystem::path>& wav);
    void add(const std::int16_t* frames, std::size_t count);
    Hash hash() const { return hash_.digest(); }
    // The WAV's header, then the file into its place.
    void finish();

private:
    std::unique_ptr<OutputFile> wav_;
    Hasher hash_;
    std::uint64_t frames_ = 0;
};

struct TimedEvent {
    enum class Kind { Press, Release, Typed, End } kind = Kind::Press;
    platform::ProgramTime at = 0;
    platform::keyboard::Key key{};  // Press, Release
    std::uint8_t character = 0, scanCode = 0;  // Typed
};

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

// The files a session reads, the hi-score file last.
extern const char* const kSessionFiles[7];

// The start as the emulated PC finds it now (powered on, in its folder).
Start startOfSession(std::uint32_t clockSeconds, std::size_t heapBytes, bool card);
// The hash of session file `which` (of kSessionFiles) in the emulated PC's
// folder, as a recording names it; none when it is missing.
std::optional<Hash> hashOfSessionFile(std::size_t which);
// "made by plumpedal 1.0.0; this is 1.1.0" when the recording says it was
// made by another version than this one; empty otherwise.
std::string otherVersion(const Start& recorded);
// The results as the program left them.
Results resultsOfSession(std::optional<int> exitCode, const Hash& sound);
// Hash of what the display shows at the given retrace (the dump's bytes).
Hash screenHash(std::uint64_t retrace);

// A bad recording: the message names the line.
struct RecordingError {
    std::string message;
};

Recording parseRecording(std::istream& in, const std::string& name);
Recording loadRecording(const std::filesystem::path& file);

std::string formatTime(platform::ProgramTime t);
std::string startLines(const Start& start);
std::string eventLine(const TimedEvent& e);
std::string scriptLine(const ScriptEvent& e);
std::string resultLines(const Results& results);
// The whole recording as it is written.
std::string recordingText(const Recording& recording);
// The result lines a recording lacks ("result screen", ...): what --verify
// could not check.
std::vector<std::string> missingResults(const Results& results);
// The file lines a recording lacks ("file Kv.Pcx", ...): the data files
// --verify could not check.
std::vector<std::string> missingFiles(const Start& start);

// What differs between a recording's start and this one: one line each,
// empty when they are the same files.
std::vector<std::string> startDifferences(const Start& recorded, const Start& found);
// What differs between two sessions' results, named.
std::vector<std::string> resultDifferences(const Results& recorded, const Results& replayed);

// Hands an event to the keyboard, now (at its time); false when it is the
// end of the session.
bool deliverEvent(const TimedEvent& e);

// A recording's input, handed to the keyboard at its times.
class TimedInput {
public:
    explicit TimedInput(std::vector<TimedEvent> events) : events_(std::move(events)) {}
    platform::ProgramTime nextTime() const { return next_ < events_.size() ? events_[next_].at : platform::kNever; }
    platform::ProgramTime lastTime() const { return events_.empty() ? 0 : events_.back().at; }
    // Hands over the next event; false when it is the end of the session.
    bool deliverNext();

private:
    std::vector<TimedEvent> events_;
    std::size_t next_ = 0;
};

}  // namespace hosts::session
