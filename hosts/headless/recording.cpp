/*
 * Reads, writes and compares recordings, the text form of a session's start, its input and its
 * results. startLines(), eventLine(), scriptLine() and resultLines() produce lines that
 * parseRecording() reads back, so a change of format has to be made on both sides. Files, screen
 * and sound are reduced to 128-bit XXH3 hashes, and the comparisons work on those alone. In a
 * replay the parsed events reach the keyboard through TimedInput and deliverEvent() in the order
 * of the file, which the parser has checked to be the order of time.
 */
#include "hosts/headless/recording.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "hosts/headless/output_file.h"
#include "hosts/headless/script.h"
#include "platform/display.h"
#include "platform/dos.h"

namespace hosts::headless {

namespace dos = platform::dos;
namespace keyboard = platform::keyboard;
using platform::ProgramTime;

// The order counts: resultsOfSession() takes the last entry, index 6, as the hi-score file. The
// names also go into recordings, where startDifferences() matches them exactly.
const char* const kSessionFiles[7] = {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx", "Snurrbas.hi"};

// The state must be reset once before the first add(). It belongs to this object, and the
// destructor frees it.
Hasher::Hasher() : state_(XXH3_createState()) { XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_)); }
Hasher::~Hasher() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }
// The hash depends only on the bytes and their order, not on how they are divided between calls.
void Hasher::add(const void* data, std::size_t bytes) { XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, bytes); }

namespace {

// Both halves are padded with zeros, so the text is always the 32 digits isHash() asks for, plus
// the terminator. A high half of 1 and a low half of AB (hex) give fifteen zeros and "1", then
// fourteen zeros and "ab".
Hash hex(XXH128_hash_t h) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

// The file's bytes through the emulated PC's own file access, so that the
// name means what it means to the program.
std::optional<Hash> hashOfFile(const char* name) {
    dos::FileHandle f = -1;
    // A file that cannot be opened has no hash, and a recording then lists it as "missing".
    if (dos::openFile(name, dos::Access::Read, f) != 0) return std::nullopt;
    Hasher h;
    std::uint8_t buffer[65536];
    for (;;) {
        std::size_t got = 0;
        // A read that fails halfway also gives no hash, since one over part of the file would look
        // like a real one. The handle is closed on this path too.
        if (dos::readFile(f, buffer, sizeof buffer, got) != 0) {
            dos::closeFile(f);
            return std::nullopt;
        }
        // Zero bytes without an error is the end of the file. An empty file therefore still has a
        // hash and is not taken for a missing one.
        if (got == 0) break;
        h.add(buffer, got);
    }
    dos::closeFile(f);
    return h.digest();
}

// The mask keeps the result at two digits, which is what hexByte() requires: 0x1C gives "1C".
std::string hex2(unsigned v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

// A key as a script names it where a name says all of it, otherwise in full:
// scan:[E0-]MM[/CC][/text|/literal].
std::string keyText(const keyboard::Key& k) {
    for (std::string_view name : {"Esc", "Enter", "Space", "Backspace", "Up", "Down", "Left", "Right", "LCtrl", "RCtrl",
                                  "LAlt", "RAlt", "LShift", "RShift", "Insert", "CapsLock", "NumLock", "ScrollLock"}) {
        keyboard::Key named;
        // A name is used only if all five fields agree; a key that differs from it in its
        // character, say, is written in full so that nothing is lost.
        if (keyByName(name, named) && named.scanCode == k.scanCode && named.extended == k.extended &&
            named.character == k.character && named.literal == k.literal && named.textFollows == k.textFollows)
            return std::string(name);
    }
    std::string s = "scan:";
    if (k.extended) s += "E0-";
    s += hex2(k.scanCode);
    // A character of zero is left out: an extended key 48 without one becomes "scan:E0-48".
    if (k.character) s.append("/").append(hex2(k.character));
    if (k.textFollows) s += "/text";
    if (k.literal) s += "/literal";
    return s;
}

// Exactly two hex digits in either case, with no sign or 0x, so "1C" gives 28 while "C" and "01C"
// fail. The value is left alone on failure.
bool hexByte(std::string_view text, std::uint8_t& value) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || text.size() != 2 || v > 0xFF) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

bool parseKey(std::string_view text, keyboard::Key& key) {
    if (text.substr(0, 5) != "scan:") return keyByName(text, key);
    text.remove_prefix(5);
    // Cleared first, so that parts the text leaves out do not keep what the caller's key held
    // before.
    key = {};
    if (text.substr(0, 3) == "E0-") {
        key.extended = true;
        text.remove_prefix(3);
    }
    // On a PC keyboard the top bit of a scan code marks a release, so a key's own code lies
    // between 1 and 0x7F. hexByte() has also made sure there are two characters to remove.
    if (!hexByte(text.substr(0, 2), key.scanCode) || key.scanCode == 0 || key.scanCode > 0x7F) return false;
    text.remove_prefix(2);
    // After a slash comes either a character in hex or one of the two words, so the words are
    // ruled out first. In "scan:1E/61/text" the character is 0x61, and "/text" is left for the
    // test below.
    if (text.size() >= 3 && text[0] == '/' && text.substr(1, 4) != "text" && text.substr(1, 7) != "literal") {
        if (!hexByte(text.substr(1, 2), key.character)) return false;
        text.remove_prefix(3);
    }
    // The assignment sets the flag and is at the same time the true that is returned.
    if (text == "/text") return key.textFollows = true;
    if (text == "/literal") return key.literal = true;
    return text.empty();
}

// The carriage return is dropped only at the end, which lets files with CR LF line ends be read.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Cuts the first word off s and leaves the rest trimmed: "press  Enter" yields "press" and leaves
// "Enter". With nothing left it yields an empty view, so callers notice a missing word by its
// being empty.
std::string_view word(std::string_view& s) {
    s = trimmed(s);
    auto end = s.find_first_of(" \t");
    std::string_view w = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : trimmed(s.substr(end));
    return w;
}

bool number(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Lower case only, because hashes are compared as text and hex() writes them that way.
bool isHash(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Keeps an error message to one readable line: control characters become question marks, and text
// beyond 60 bytes is cut and marked with dots.
std::string clipped(std::string_view text) {
    std::string s(text.substr(0, 60));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text.size() > 60 ? s + "..." : s;
}

}  // namespace

// Taking the digest leaves the state as it is, so more data may be added afterwards.
Hash Hasher::digest() const { return hex(XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_))); }

// Gives the same hash as a Hasher fed the same bytes in pieces.
Hash hashBytes(const void* data, std::size_t bytes) { return hex(XXH3_128bits(data, bytes)); }

SessionSound::SessionSound(const std::optional<std::filesystem::path>& wav) {
    if (!wav) return;
    wav_ = std::make_unique<OutputFile>(*wav);
    // Holds the place of the header until finish() knows the number of frames. Without a file the
    // sound is still hashed.
    wav_->write(wavHeader(0));
}

// A frame is two 16-bit samples, four bytes in all, and n counts frames. They are handled up to
// 1024 at a time, so 2500 frames go out as 1024, 1024 and 452.
void SessionSound::add(const std::int16_t* frames, std::size_t n) {
    frames_ += n;
    const auto* le = reinterpret_cast<const std::uint8_t*>(frames);
    std::uint8_t bytes[4 * 1024];
    for (std::size_t done = 0; done < n;) {
        std::size_t piece = std::min<std::size_t>(n - done, 1024);
        const std::uint8_t* out = le + 4 * done;
        // The hash and the file both take the samples as little endian, so a recording made on one
        // kind of machine verifies on another. Where that is already the native order, the frames
        // are used without copying.
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t i = 0; i < 2 * piece; ++i) {
                auto v = static_cast<std::uint16_t>(frames[2 * done + i]);
                // Low byte first: the sample 0x1234 becomes 34 12.
                bytes[2 * i] = static_cast<std::uint8_t>(v);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            out = bytes;
        }
        hash_.add(out, 4 * piece);
        if (wav_) wav_->write(std::span(out, 4 * piece));
        done += piece;
    }
}

void SessionSound::finish() {
    if (!wav_) return;
    wav_->seek(0);
    // An output that cannot go back, such as a pipe, keeps the header with zero frames.
    if (wav_->seekable()) wav_->write(wavHeader(frames_));
    wav_->commit();
    // After this a second finish() does nothing, and add() goes on hashing without writing.
    wav_.reset();
}

// Reads the files through the emulated PC, so the machine has to be set up and in its working
// directory. A file that is not there is still listed, without a hash.
Start startOfSession(std::uint32_t clockSeconds, std::size_t heapBytes, bool card) {
    Start s{clockSeconds, heapBytes, card, {}};
    for (const char* name : kSessionFiles) s.files.push_back({name, hashOfFile(name)});
    return s;
}

// Hashes the bytes of a display dump and not the rendered picture.
Hash screenHash(std::uint64_t retrace) {
    std::vector<std::uint8_t> bytes = platform::dumpBytes(platform::captureDisplay(retrace));
    return hashBytes(bytes.data(), bytes.size());
}

// To be called once the run is over, since the screen and the hi-score file are taken as they
// stand now. Without an exit status the program did not end by itself.
Results resultsOfSession(std::optional<int> exitCode, const Hash& sound) {
    Results r;
    r.exitCode = exitCode;
    r.screen = screenHash(platform::host().retracesBegun());
    r.sound = sound;
    r.hiScores = hashOfFile(kSessionFiles[6]);
    return r;
}

// The retrace number and the offset from that retrace's start. parseRecording() adds the two
// again, so the time comes back exactly.
std::string formatTime(ProgramTime t) {
    std::uint64_t n = platform::retraceAt(t);
    return std::to_string(n) + "+" + std::to_string(t - platform::retraceStart(n));
}

std::string startLines(const Start& s) {
    char clock[16];
    // For 45296 seconds: 45296 / 3600 is 12, 754 % 60 is 34 and 45296 % 60 is 56, giving 12:34:56.
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", s.clockSeconds / 3600, s.clockSeconds / 60 % 60,
                  s.clockSeconds % 60);
    std::string out = "# A Plumpedal recording: plumpedal-headless --replay FILE --verify plays it again.\n";
    out += "clock " + std::string(clock) + "\nheap " + std::to_string(s.heapBytes) + "\ncard " +
           (s.card ? "yes" : "no") + "\n";
    // The parser divides these lines at blanks, so a file name must not contain one.
    for (const FileHash& f : s.files) out += "file " + f.name + " " + (f.hash ? *f.hash : "missing") + "\n";
    return out;
}

std::string eventLine(const TimedEvent& e) {
    std::string at = formatTime(e.at);
    switch (e.kind) {
        case TimedEvent::Kind::Press: return at + " press " + keyText(e.key) + "\n";
        case TimedEvent::Kind::Release: return at + " release " + keyText(e.key) + "\n";
        case TimedEvent::Kind::Typed: return at + " typed " + hex2(e.character) + " " + hex2(e.scanCode) + "\n";
        case TimedEvent::Kind::End: return at + " end\n";
    }
    return {};
}

// The bare number, without a plus sign, is how the parser tells this line from a timed event.
std::string scriptLine(const ScriptEvent& e) {
    return std::to_string(e.retrace) + (e.press ? " press " : " release ") + keyText(e.key) + "\n";
}

std::string resultLines(const Results& r) {
    std::string out;
    // Left out when there was no exit status; the parser then leaves exitCode empty, which
    // resultDifferences() treats as a value of its own.
    if (r.exitCode) out += "result exit " + std::to_string(*r.exitCode) + "\n";
    out += "result screen " + r.screen + "\nresult sound " + r.sound + "\nresult hiscore " +
           (r.hiScores ? *r.hiScores : "missing") + "\n";
    return out;
}

// Each line is cut at a comment, trimmed and then handled by its first word. Errors name the file
// and line and stop the reading at once, so the caller gets a whole recording or none.
Recording parseRecording(std::istream& in, const std::string& name) {
    Recording rec;
    Results results;
    bool anyResult = false, ended = false, sawClock = false, sawHeap = false, sawCard = false;
    ProgramTime last = 0;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // Always throws, so the code after a failed check runs only with valid values.
        auto fail = [&](const std::string& what) -> void {
            throw RecordingError{name + ":" + std::to_string(lineNumber) + ": " + what};
        };
        if (line.size() > 4096) fail("line too long");
        std::string_view rest = line;
        // A comment may begin anywhere in a line, so no name or key in a recording can contain
        // this character.
        if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
        rest = trimmed(rest);
        if (rest.empty()) continue;
        std::string_view first = word(rest);
        if (first == "clock") {
            std::string_view v = word(rest);
            std::uint64_t h = 0, m = 0, s = 0;
            if (v.size() != 8 || v[2] != ':' || v[5] != ':' || !number(v.substr(0, 2), h) ||
                !number(v.substr(3, 2), m) || !number(v.substr(6, 2), s) || h > 23 || m > 59 || s > 59)
                fail("expected the clock as HH:MM:SS");
            rec.start.clockSeconds = static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
            sawClock = true;
        } else if (first == "heap") {
            std::uint64_t bytes = 0;
            if (!number(word(rest), bytes) || bytes < 1 || bytes > 655360) fail("expected the heap in bytes, at most 655360");
            rec.start.heapBytes = bytes;
            sawHeap = true;
        } else if (first == "card") {
            std::string_view v = word(rest);
            if (v != "yes" && v != "no") fail("expected card yes or card no");
            rec.start.card = v == "yes";
            sawCard = true;
        } else if (first == "file") {
            // The two words are taken from left to right, first the name and then the hash.
            std::string_view file = word(rest), hash = word(rest);
            if (file.empty() || (hash != "missing" && !isHash(hash))) fail("expected file NAME HASH");
            rec.start.files.push_back({std::string(file), hash == "missing" ? std::nullopt : std::optional<Hash>(hash)});
        } else if (first == "until") {
            std::uint64_t n = 0;
            // The upper limit keeps the retrace below the one that holds kNever.
            if (!number(word(rest), n) || n == 0 || n > platform::retraceAt(platform::kNever) - 1)
                fail("expected until N, a retrace number from 1");
            rec.until = n;
        } else if (first.find('+') == std::string_view::npos && !first.empty() &&
                   first.find_first_not_of("0123456789") == std::string_view::npos) {
            // Input given by retrace, as a script gives it (one key a line).
            ScriptEvent e{};
            // These go to rec.script, apart from the timed events, and are checked for order only
            // among themselves. Several may share a retrace.
            std::string_view verb = word(rest), key = word(rest);
            if (!number(first, e.retrace) || e.retrace == 0 || e.retrace > platform::retraceAt(platform::kNever) - 1)
                fail("expected a retrace number from 1");
            if (verb != "press" && verb != "release") fail("expected N press KEY or N release KEY");
            if (!parseKey(key, e.key)) fail("unknown key \"" + clipped(key) + "\"");
            if (!rec.script.empty() && e.retrace < rec.script.back().retrace) fail("retraces must not go back");
            e.press = verb == "press";
            rec.script.push_back(e);
        } else if (first == "result") {
            std::string_view what = word(rest), value = word(rest);
            // A single result line is enough for the recording to count as having results, even if
            // others are absent.
            anyResult = true;
            if (what == "exit") {
                std::uint64_t code = 0;
                if (!number(value, code) || code > 255) fail("expected result exit CODE");
                results.exitCode = static_cast<int>(code);
            } else if ((what == "screen" || what == "sound") && isHash(value)) {
                (what == "screen" ? results.screen : results.sound) = std::string(value);
            } else if (what == "hiscore" && (value == "missing" || isHash(value))) {
                results.hiScores = value == "missing" ? std::nullopt : std::optional<Hash>(value);
            } else {
                fail("expected result exit, screen, sound or hiscore with its value");
            }
        } else {
            // N+K VERB ...
            auto plus = first.find('+');
            std::uint64_t n = 0, k = 0;
            // K has to stay below one retrace period, so every time has just one spelling.
            if (plus == std::string_view::npos || !number(first.substr(0, plus), n) || !number(first.substr(plus + 1), k) ||
                n > platform::retraceAt(platform::kNever) - 1 || k >= platform::kRetracePeriod)
                fail("expected a time N+K (K below " + std::to_string(platform::kRetracePeriod) + "), not \"" +
                     clipped(first) + "\"");
            // Tested only for timed events; result lines, for example, may still come after the
            // end.
            if (ended) fail("nothing may follow the end");
            TimedEvent e;
            e.at = platform::retraceStart(n) + k;
            // Equal times are allowed and keep the order of the file.
            if (e.at < last) fail("times must not go back");
            last = e.at;
            std::string_view verb = word(rest);
            if (verb == "press" || verb == "release") {
                e.kind = verb == "press" ? TimedEvent::Kind::Press : TimedEvent::Kind::Release;
                std::string_view key = word(rest);
                if (!parseKey(key, e.key)) fail("unknown key \"" + clipped(key) + "\"");
            } else if (verb == "typed") {
                e.kind = TimedEvent::Kind::Typed;
                // The character is read before the scan code, the order in which eventLine()
                // writes them.
                if (!hexByte(word(rest), e.character) || !hexByte(word(rest), e.scanCode))
                    fail("expected typed CC SS (character and scan code in hex)");
            } else if (verb == "end") {
                e.kind = TimedEvent::Kind::End;
                ended = true;
            } else {
                fail("expected press, release, typed or end, not \"" + clipped(verb) + "\"");
            }
            // Needed here as well, since the continue below skips the same test at the foot of the
            // loop.
            if (!rest.empty()) fail("unexpected \"" + clipped(rest) + "\" at the end of the line");
            rec.events.push_back(e);
            continue;
        }
        if (!rest.empty()) fail("unexpected \"" + clipped(rest) + "\" at the end of the line");
    }
    // These three lines are required; files, input, until and results may all be absent.
    if (!sawClock || !sawHeap || !sawCard) throw RecordingError{name + ": not a recording (no clock, heap or card line)"};

    // Left empty when there was no result line, which lets a caller tell a recording that was cut
    // short from one with results.
    if (anyResult) rec.results = results;
    return rec;
}

Recording loadRecording(const std::filesystem::path& file) {
    std::error_code ec;
    std::ifstream in;
    // Only a regular file is opened; for a folder, or a file that does not exist, the stream stays
    // closed and the next line reports it.
    if (std::filesystem::is_regular_file(file, ec)) in.open(file);
    if (!in.is_open() || !in) throw RecordingError{"cannot read recording \"" + file.string() + "\""};
    Recording r = parseRecording(in, file.string());
    // A read error ends the line loop just as the end of the file does, so it is told apart here
    // and a partly read recording is not returned.
    if (in.bad()) throw RecordingError{"cannot read recording \"" + file.string() + "\""};
    return r;
}

// Compares the files only, not the clock, heap or card, and an empty list means they agree.
std::vector<std::string> startDifferences(const Start& recorded, const Start& found) {
    std::vector<std::string> out;
    for (const FileHash& r : recorded.files) {
        const FileHash* f = nullptr;
        for (const FileHash& candidate : found.files)
            if (candidate.name == r.name) f = &candidate;
        // A recorded name that was not looked for in this session is passed over and gives no
        // difference.
        if (!f) continue;
        // Two missing files count as equal. Otherwise the message depends on which side has a
        // hash: both, only the file found now, or only the recorded one.
        if (r.hash != f->hash)
            out.push_back(r.name + (f->hash ? (r.hash ? " is not the file recorded with" : " was missing when recorded")
                                            : " is missing"));
    }
    return out;
}

std::vector<std::string> resultDifferences(const Results& recorded, const Results& replayed) {
    std::vector<std::string> out;
    // No exit status equals no exit status but differs from 0, so a run that was cut does not
    // match one that ended normally.
    if (recorded.exitCode != replayed.exitCode)
        out.push_back("the exit status differs (recorded " +
                      (recorded.exitCode ? std::to_string(*recorded.exitCode) : std::string("none")) + ", now " +
                      (replayed.exitCode ? std::to_string(*replayed.exitCode) : std::string("none")) + ")");
    if (recorded.screen != replayed.screen) out.push_back("the final screen differs");
    if (recorded.sound != replayed.sound) out.push_back("the sound differs");
    if (recorded.hiScores != replayed.hiScores) out.push_back("the hi-score file differs");
    return out;
}

// To be called only while an event is left, as the index is used unchecked. It moves on before the
// delivery, so no event is delivered twice.
bool TimedInput::deliverNext() { return deliverEvent(events_[next_++]); }

// False means the end of the recorded input, not a failure; the key and character events all
// return true. Only a press is given the current time.
bool deliverEvent(const TimedEvent& e) {
    ProgramTime now = platform::host().now();
    switch (e.kind) {
        case TimedEvent::Kind::Press: keyboard::keyPressed(e.key, now); break;
        case TimedEvent::Kind::Release: keyboard::keyReleased(e.key); break;
        case TimedEvent::Kind::Typed: keyboard::typeCharacter(e.character, e.scanCode); break;
        case TimedEvent::Kind::End: return false;
    }
    return true;
}

}  // namespace hosts::headless
