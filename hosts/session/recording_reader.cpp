#include "hosts/session/recording_reader.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "hosts/session/base64.h"
#include "hosts/session/input_file.h"
#include "hosts/session/key_text.h"
#include "hosts/session/session_files.h"
#include "version.h"

namespace hosts::session {

namespace keyboard = platform::keyboard;
using platform::ProgramTime;

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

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

bool isHash(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A version as a program names itself: 1 to 40 letters, digits and . + ~ _ -.
bool isVersion(std::string_view text) {
    return !text.empty() && text.size() <= 40 &&
           text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~_-") ==
               std::string_view::npos;
}

std::string sessionFileList() {
    std::string out;
    for (const char* n : kSessionFiles) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

std::string newerFormat(const Start& s, std::uint64_t format) {
    return "recording format " + std::to_string(format) +
           (s.program.empty() ? "" : ", made by plumpedal " + s.program) +
           "; this is plumpedal " PLUMPEDAL_VERSION ", which reads formats up to " + std::to_string(kRecordingFormat);
}

// A recording as far as its lines have been read, and what the lines still
// to come are held to.
struct Reading {
    Reading(std::istream& in, const std::string& name) : name(name), lines(in) { results.hiScoresGiven = false; }

    const std::string& name;
    InputLines lines;
    Recording rec;
    Results results;  // kept only if a result line comes
    bool anyResult = false, ended = false, sawClock = false, sawHeap = false, sawCard = false;
    std::uint64_t tooNew = 0;  // the format, when it is later than this program reads
    std::uint64_t tableLine = 0;  // the line that gave the table's bytes
    std::uint64_t lastRetrace = 0;  // of the input given by retrace
    ProgramTime last = 0;  // of the input at exact times

    // The line is refused; a later format may hold lines this one does not
    // know, and then that is what is said.
    [[noreturn]] void fail(const std::string& what) const {
        if (tooNew) failNewer();
        throw RecordingError{name + ":" + std::to_string(lines.number()) + ": " + what};
    }
    [[noreturn]] void failNewer() const { throw RecordingError{name + ": " + newerFormat(rec.start, tooNew)}; }
};

// The start: the format and the program that wrote it, the machine, the
// files and the starting table's bytes. Each takes the rest of its line.

void readFormat(Reading& r, std::string_view& rest) {
    std::uint64_t n = 0;
    if (!number(word(rest), n) || n == 0) r.fail("expected format N");
    if (n > kRecordingFormat) r.tooNew = n;
    r.rec.start.format = static_cast<int>(std::min<std::uint64_t>(n, kRecordingFormat));
}

void readProgram(Reading& r, std::string_view& rest) {
    std::string_view v = word(rest);
    if (!isVersion(v)) r.fail("expected program VERSION");
    r.rec.start.program = std::string(v);
}

void readClock(Reading& r, std::string_view& rest) {
    std::string_view v = word(rest);
    std::uint64_t h = 0, m = 0, s = 0;
    if (v.size() != 8 || v[2] != ':' || v[5] != ':' || !number(v.substr(0, 2), h) || !number(v.substr(3, 2), m) ||
        !number(v.substr(6, 2), s) || h > 23 || m > 59 || s > 59)
        r.fail("expected the clock as HH:MM:SS");
    r.rec.start.clockSeconds = static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
    r.sawClock = true;
}

void readHeap(Reading& r, std::string_view& rest) {
    std::uint64_t bytes = 0;
    if (!number(word(rest), bytes) || bytes < 1 || bytes > 655360) r.fail("expected the heap in bytes, at most 655360");
    r.rec.start.heapBytes = bytes;
    r.sawHeap = true;
}

void readCard(Reading& r, std::string_view& rest) {
    std::string_view v = word(rest);
    if (v != "yes" && v != "no") r.fail("expected card yes or card no");
    r.rec.start.card = v == "yes";
    r.sawCard = true;
}

// A line stands for one of the files the program reads, named in any case
// as the program finds it, and spelled as it is written; once each.
void readFile(Reading& r, std::string_view& rest) {
    std::string_view file = word(rest), hash = word(rest);
    if (file.empty() || (hash != "missing" && !isHash(hash))) r.fail("expected file NAME HASH");
    const char* const* known = std::find_if(std::begin(kSessionFiles), std::end(kSessionFiles), [&](const char* n) {
        return file.size() == std::strlen(n) && ::strncasecmp(file.data(), n, file.size()) == 0;
    });
    if (known == std::end(kSessionFiles))
        r.fail("file " + quotedText(file) + " is none of the files a session reads (" + sessionFileList() + ")");
    for (const FileHash& f : r.rec.start.files)
        if (f.name == *known) r.fail("a second file line for " + f.name);
    r.rec.start.files.push_back({*known, hash == "missing" ? std::nullopt : std::optional<Hash>(hash)});
}

// The starting table's own bytes; held to its file line once all is read.
void readTableBytes(Reading& r, std::string_view& rest) {
    std::string_view size = word(rest);
    r.rec.start.tableGiven = true;
    r.tableLine = r.lines.number();
    if (size == "missing") {
        r.rec.start.table.reset();
        return;
    }
    std::uint64_t n = 0;
    std::vector<std::uint8_t> bytes;
    if (!number(size, n) || n > kMaxTableBytes)
        r.fail("expected hiscore-bytes N BASE64 (N at most " + std::to_string(kMaxTableBytes) + ") or missing");
    if (n > 0 && !unbase64(word(rest), bytes)) r.fail("expected the table's bytes in base64");
    if (bytes.size() != n)
        r.fail("the table holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(n));
    r.rec.start.table = std::move(bytes);
}

// The retrace the run was cut at.
void readUntil(Reading& r, std::string_view& rest) {
    std::uint64_t n = 0;
    if (!number(word(rest), n) || n == 0 || n > kMaxRetrace)
        r.fail("expected until N, a retrace number from 1 to " + std::to_string(kMaxRetrace));
    r.rec.until = n;
}

// The results: the exit code and the hashes of the last screen, of the
// sound and of the hi-score file as left.
void readResult(Reading& r, std::string_view& rest) {
    std::string_view what = word(rest), value = word(rest);
    r.anyResult = true;
    if (what == "exit") {
        std::uint64_t code = 0;
        if (!number(value, code) || code > 255) r.fail("expected result exit CODE");
        r.results.exitCode = static_cast<int>(code);
    } else if ((what == "screen" || what == "sound") && isHash(value)) {
        (what == "screen" ? r.results.screen : r.results.sound) = std::string(value);
    } else if (what == "hiscore" && (value == "missing" || isHash(value))) {
        r.results.hiScores = value == "missing" ? std::nullopt : std::optional<Hash>(value);
        r.results.hiScoresGiven = true;
    } else {
        r.fail("expected result exit, screen, sound or hiscore with its value");
    }
}

// The lines named by their first word; every other line is input.
struct NamedLine {
    std::string_view word;
    void (*read)(Reading&, std::string_view& rest);
};
constexpr NamedLine kNamedLines[] = {
    {"format", readFormat},
    {"program", readProgram},
    {"clock", readClock},
    {"heap", readHeap},
    {"card", readCard},
    {"file", readFile},
    {"hiscore-bytes", readTableBytes},
    {"until", readUntil},
    {"result", readResult},
};

// Input given by retrace (N VERB ...), each line meaning what it means in a script.
void readScriptLine(Reading& r, std::string_view first, std::string_view& rest) {
    std::uint64_t retrace = 0;
    if (!number(first, retrace) || retrace == 0 || retrace > kMaxRetrace)
        r.fail("expected a retrace number from 1 to " + std::to_string(kMaxRetrace));
    if (retrace < r.lastRetrace) r.fail("retraces must not go back");
    r.lastRetrace = retrace;
    std::string_view verb = word(rest);
    if (verb == "type") {
        if (std::string why = addTyped(r.rec.script, retrace, rest); !why.empty()) r.fail(why);
        rest = {};
    } else if (verb == "press" || verb == "release" || verb == "tap") {
        std::string_view keyName = word(rest);
        keyboard::Key key;
        if (!parseKey(keyName, key)) r.fail("unknown key " + quotedText(keyName));
        if (verb == "tap")
            addTap(r.rec.script, retrace, key);
        else
            r.rec.script.push_back({retrace, verb == "press", key});
    } else {
        r.fail("expected N press, release, tap or type, not " + quotedText(verb));
    }
}

// Input at an exact time (N+K VERB ...), in time order, nothing after the end.
void readTimedLine(Reading& r, std::string_view first, std::string_view& rest) {
    auto plus = first.find('+');
    std::uint64_t n = 0, k = 0;
    if (plus == std::string_view::npos || !number(first.substr(0, plus), n) || !number(first.substr(plus + 1), k) ||
        n > kMaxRetrace || k >= platform::kRetracePeriod)
        r.fail("expected a time N+K (N at most " + std::to_string(kMaxRetrace) + ", K below " +
               std::to_string(platform::kRetracePeriod) + "), not " + quotedText(first));
    if (r.ended) r.fail("nothing may follow the end");
    TimedEvent e;
    e.at = platform::retraceStart(n) + k;
    if (e.at < r.last) r.fail("times must not go back");
    r.last = e.at;
    std::string_view verb = word(rest);
    if (verb == "press" || verb == "release") {
        e.kind = verb == "press" ? TimedEvent::Kind::Press : TimedEvent::Kind::Release;
        std::string_view key = word(rest);
        if (!parseKey(key, e.key)) r.fail("unknown key " + quotedText(key));
    } else if (verb == "typed") {
        e.kind = TimedEvent::Kind::Typed;
        if (!parseHexByte(word(rest), e.character) || !parseHexByte(word(rest), e.scanCode))
            r.fail("expected typed CC SS (character and scan code in hex)");
    } else if (verb == "end") {
        e.kind = TimedEvent::Kind::End;
        r.ended = true;
    } else {
        r.fail("expected press, release, typed or end, not " + quotedText(verb));
    }
    r.rec.events.push_back(e);
}

// One line, by its first word; what is left of it is the caller's to refuse.
void readLine(Reading& r, std::string_view first, std::string_view& rest) {
    for (const NamedLine& named : kNamedLines)
        if (first == named.word) return named.read(r, rest);
    if (!first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos)
        readScriptLine(r, first, rest);
    else
        readTimedLine(r, first, rest);
}

// Once every line is in: a recording at all, and the table's bytes the
// table its file line names, or the recording is damaged.
void checkWhole(const Reading& r) {
    if (!r.sawClock || !r.sawHeap || !r.sawCard)
        throw RecordingError{r.name + ": not a recording (no clock, heap or card line)"};
    if (!r.rec.start.tableGiven) return;
    const FileHash* named = nullptr;
    for (const FileHash& f : r.rec.start.files)
        if (f.name == kSessionFiles[6]) named = &f;
    const auto& t = r.rec.start.table;
    std::optional<Hash> hash = t ? std::optional<Hash>(hashBytes(t->data(), t->size())) : std::nullopt;
    if (!named || named->hash != hash)
        throw RecordingError{r.name + ":" + std::to_string(r.tableLine) + ": the table's bytes are not the " +
                             kSessionFiles[6] + " its file line names"};
}

}  // namespace

Recording parseRecording(std::istream& in, const std::string& name) {
    Reading r(in, name);
    std::string_view line;
    for (InputLines::Status status; (status = r.lines.next(line)) != InputLines::Status::End;) {
        if (status == InputLines::Status::TooBig) throw RecordingError{name + ": " + InputLines::refusal(status)};
        if (status != InputLines::Status::Line) r.fail(InputLines::refusal(status));
        std::string_view rest = line.substr(0, line.find('#'));  // a comment runs to the line's end
        rest = trimmed(rest);
        if (rest.empty()) continue;
        std::string_view first = word(rest);
        readLine(r, first, rest);
        if (!rest.empty()) r.fail("unexpected " + quotedText(rest) + " at the end of the line");
        if (r.rec.script.size() + r.rec.events.size() > kMaxInputEvents)
            r.fail("more than " + std::to_string(kMaxInputEvents) + " key events, the most a recording may give");
    }
    if (r.tooNew) r.failNewer();
    checkWhole(r);
    orderScript(r.rec.script);
    if (r.anyResult) r.rec.results = r.results;
    return std::move(r.rec);
}

Recording loadRecording(const std::filesystem::path& file) {
    return loadInput<RecordingError>(file, "recording", parseRecording);
}

}  // namespace hosts::session
