#include "hosts/session/recording.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <strings.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "hosts/session/input_file.h"
#include "hosts/session/output_file.h"
#include "hosts/session/script.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "version.h"

namespace hosts::session {

namespace dos = platform::dos;
namespace keyboard = platform::keyboard;
using platform::ProgramTime;

const char* const kSessionFiles[7] = {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx", "Snurrbas.hi"};

Hasher::Hasher() : state_(XXH3_createState()) { XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_)); }
Hasher::~Hasher() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }
void Hasher::add(const void* data, std::size_t bytes) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, bytes);
}

namespace {

Hash hex(XXH128_hash_t h) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

// The most of each session file the program can read: a module's header,
// 128 patterns of 8 channels and 31 samples of 65,535 words; a font's
// table; the logo's header and 65,000 pixels of two bytes each, with the
// 4,001-byte chunk read ahead; the hi-score table. The logo's 256-colour
// marker, 769 bytes before its end, is read too (see hashOfFile).
constexpr std::uint32_t kModuleMostRead = 1084 + 128 * 256 * 8 + 31 * 2 * 65535;
constexpr std::uint32_t kMostRead[7] = {
    kModuleMostRead, kModuleMostRead, kModuleMostRead, 2040, 4080, 128 + 2 * 65000 + 4001, 432};
static_assert(std::size(kMostRead) == std::size(kSessionFiles));
constexpr std::uint32_t kTailRead = 769;

// The file's bytes through the emulated PC's own file access, so that the
// name means what it means to the program; no more of them than it can
// read. A file longer than that (a link to a huge file, say) is hashed in
// those bytes, its last 769 and its length as the program sees it; every
// other file is hashed whole, as it always was.
std::optional<Hash> hashOfFile(std::size_t which) {
    dos::FileHandle f = -1;
    if (dos::openFile(kSessionFiles[which], dos::Access::Read, f) != 0) return std::nullopt;
    Hasher h;
    std::uint8_t buffer[65536];
    // Up to `count` bytes from where the file stands; false on a read error.
    auto take = [&](std::uint32_t count, std::uint32_t& taken) {
        for (taken = 0; taken < count;) {
            std::size_t got = 0;
            if (dos::readFile(f, buffer, std::min<std::size_t>(sizeof buffer, count - taken), got) != 0) return false;
            if (got == 0) break;
            h.add(buffer, got);
            taken += static_cast<std::uint32_t>(got);
        }
        return true;
    };
    std::uint32_t taken = 0, size = 0;
    std::size_t past = 0;
    bool ok = take(kMostRead[which], taken) && dos::readFile(f, buffer, 1, past) == 0;
    if (ok && past > 0) {
        // Longer than the program can read through: the bytes before its end, and its length.
        dos::fileSize(f, size);
        std::uint32_t from = std::max(kMostRead[which], size - std::min(size, kTailRead));
        ok = dos::seekFile(f, from) == 0 && take(size - from, taken);
        std::uint8_t length[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
        h.add(length, sizeof length);
    }
    dos::closeFile(f);
    if (!ok) return std::nullopt;
    return h.digest();
}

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
        if (keyByName(name, named) && named.scanCode == k.scanCode && named.extended == k.extended &&
            named.character == k.character && named.literal == k.literal && named.textFollows == k.textFollows)
            return std::string(name);
    }
    std::string s = "scan:";
    if (k.extended) s += "E0-";
    s += hex2(k.scanCode);
    if (k.character) s.append("/").append(hex2(k.character));
    if (k.textFollows) s += "/text";
    if (k.literal) s += "/literal";
    return s;
}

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
    key = {};
    if (text.substr(0, 3) == "E0-") {
        key.extended = true;
        text.remove_prefix(3);
    }
    if (!hexByte(text.substr(0, 2), key.scanCode) || key.scanCode > 0x7F) return false;
    text.remove_prefix(2);
    if (text.size() >= 3 && text[0] == '/' && text.substr(1, 4) != "text" && text.substr(1, 7) != "literal") {
        if (!hexByte(text.substr(1, 2), key.character)) return false;
        text.remove_prefix(3);
    }
    // Scan code 0: a character with no key of its own, as a script types it.
    if (key.scanCode == 0 && key.character == 0) return false;
    if (text == "/text") return key.textFollows = true;
    if (text == "/literal") return key.literal = true;
    return text.empty();
}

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

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);  // bytes in this group: n + 1 characters
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Base64 as base64() writes it, and nothing else: any other spelling of the
// same bytes is refused, so that a recording reads back as it was written.
bool unbase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 4 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            const char* at = c ? std::strchr(kBase64, c) : nullptr;
            if (c == '=' && k >= 2 && i + 4 == text.size() && (k == 3 || text[i + 3] == '=')) {
                ++pad;
                v <<= 6;
            } else if (at && !pad) {
                v = v << 6 | static_cast<std::uint32_t>(at - kBase64);
            } else {
                return false;
            }
        }
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return base64(bytes) == text;
}

// A version as a program names itself: 1 to 40 letters, digits and . + ~ _ -.
bool isVersion(std::string_view text) {
    return !text.empty() && text.size() <= 40 &&
           text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~_-") ==
               std::string_view::npos;
}

// The table's own bytes, when it is short enough to carry.
void readTable(Start& s) {
    s.tableGiven = true;
    s.table.reset();
    dos::FileHandle f = -1;
    if (dos::openFile(kSessionFiles[6], dos::Access::Read, f) != 0) return;
    std::vector<std::uint8_t> bytes(kMaxTableBytes + 1);
    std::size_t got = 0, total = 0;
    while (total < bytes.size() && dos::readFile(f, bytes.data() + total, bytes.size() - total, got) == 0 && got > 0)
        total += got;
    bool ok = got == 0 || total == bytes.size();
    dos::closeFile(f);
    // Unreadable or longer than the program reads: named by its hash alone.
    if (!ok || total > kMaxTableBytes) {
        s.tableGiven = false;
        return;
    }
    bytes.resize(total);
    s.table = std::move(bytes);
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

}  // namespace

Hash Hasher::digest() const { return hex(XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_))); }

Hash hashBytes(const void* data, std::size_t bytes) { return hex(XXH3_128bits(data, bytes)); }

SessionSound::SessionSound(const std::optional<std::filesystem::path>& wav) {
    if (!wav) return;
    wav_ = std::make_unique<OutputFile>(*wav);
    wav_->write(wavHeader(0));
}

void SessionSound::add(const std::int16_t* frames, std::size_t n) {
    frames_ += n;
    const auto* le = reinterpret_cast<const std::uint8_t*>(frames);
    std::uint8_t bytes[4 * 1024];
    for (std::size_t done = 0; done < n;) {
        std::size_t piece = std::min<std::size_t>(n - done, 1024);
        const std::uint8_t* out = le + 4 * done;
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t i = 0; i < 2 * piece; ++i) {
                auto v = static_cast<std::uint16_t>(frames[2 * done + i]);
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
    if (wav_->seekable()) wav_->write(wavHeader(frames_));
    wav_->commit();
    wav_.reset();
}

Start startOfSession(std::uint32_t clockSeconds, std::size_t heapBytes, bool card) {
    Start s;
    s.format = kRecordingFormat;
    s.program = PLUMPEDAL_VERSION;
    s.clockSeconds = clockSeconds;
    s.heapBytes = heapBytes;
    s.card = card;
    for (std::size_t i = 0; i < std::size(kSessionFiles); ++i) s.files.push_back({kSessionFiles[i], hashOfFile(i)});
    readTable(s);
    // A table that changed between its hash and its bytes is named by its hash alone.
    if (s.tableGiven && (s.table ? std::optional<Hash>(hashBytes(s.table->data(), s.table->size())) : std::nullopt) !=
                            s.files.back().hash)
        s.tableGiven = false;
    return s;
}

std::optional<Hash> hashOfSessionFile(std::size_t which) { return hashOfFile(which); }

std::string otherVersion(const Start& recorded) {
    if (recorded.program.empty() || recorded.program == PLUMPEDAL_VERSION) return {};
    return "made by plumpedal " + recorded.program + "; this is " PLUMPEDAL_VERSION;
}

Hash screenHash(std::uint64_t retrace) {
    std::vector<std::uint8_t> bytes = platform::dumpBytes(platform::captureDisplay(retrace));
    return hashBytes(bytes.data(), bytes.size());
}

Results resultsOfSession(std::optional<int> exitCode, const Hash& sound) {
    Results r;
    r.exitCode = exitCode;
    r.screen = screenHash(platform::host().retracesBegun());
    r.sound = sound;
    r.hiScores = hashOfFile(6);
    return r;
}

std::string formatTime(ProgramTime t) {
    std::uint64_t n = platform::retraceAt(t);
    return std::to_string(n) + "+" + std::to_string(t - platform::retraceStart(n));
}

std::string startLines(const Start& s) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", s.clockSeconds / 3600, s.clockSeconds / 60 % 60,
                  s.clockSeconds % 60);
    std::string out = "# A Plumpedal recording: plumpedal-headless --replay FILE --verify plays it again.\n";
    if (s.format > 1) out += "format " + std::to_string(s.format) + "\n";
    if (!s.program.empty()) out += "program " + s.program + "\n";
    out += "clock " + std::string(clock) + "\nheap " + std::to_string(s.heapBytes) + "\ncard " +
           (s.card ? "yes" : "no") + "\n";
    for (const FileHash& f : s.files) out += "file " + f.name + " " + (f.hash ? *f.hash : "missing") + "\n";
    if (s.tableGiven)
        out += "hiscore-bytes " +
               (s.table ? std::to_string(s.table->size()) + (s.table->empty() ? "" : " " + base64(*s.table))
                        : std::string("missing")) +
               "\n";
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

std::string scriptLine(const ScriptEvent& e) {
    return std::to_string(e.retrace) + (e.press ? " press " : " release ") + keyText(e.key) + "\n";
}

std::string resultLines(const Results& r) {
    std::string out;
    if (r.exitCode) out += "result exit " + std::to_string(*r.exitCode) + "\n";
    if (r.screen) out += "result screen " + *r.screen + "\n";
    if (r.sound) out += "result sound " + *r.sound + "\n";
    if (r.hiScoresGiven) out += "result hiscore " + (r.hiScores ? *r.hiScores : std::string("missing")) + "\n";
    return out;
}

std::string recordingText(const Recording& r) {
    std::string text = startLines(r.start);
    if (r.until) text += "until " + std::to_string(*r.until) + "\n";
    for (const auto& e : r.script) text += scriptLine(e);
    for (const auto& e : r.events) text += eventLine(e);
    if (r.results) text += resultLines(*r.results);
    return text;
}

std::vector<std::string> missingResults(const Results& r) {
    std::vector<std::string> out;
    if (!r.screen) out.push_back("result screen");
    if (!r.sound) out.push_back("result sound");
    if (!r.hiScoresGiven) out.push_back("result hiscore");
    return out;
}

std::vector<std::string> missingFiles(const Start& s) {
    std::vector<std::string> out;
    for (const char* name : kSessionFiles)
        if (std::none_of(s.files.begin(), s.files.end(), [&](const FileHash& f) { return f.name == name; }))
            out.push_back(std::string("file ") + name);
    return out;
}

Recording parseRecording(std::istream& in, const std::string& name) {
    Recording rec;
    Results results;
    results.hiScoresGiven = false;
    bool anyResult = false, ended = false, sawClock = false, sawHeap = false, sawCard = false;
    std::uint64_t tooNew = 0, tableLine = 0;
    ProgramTime last = 0;
    std::uint64_t lastScriptLine = 0;
    InputLines lines(in);
    std::string_view line;
    for (InputLines::Status status; (status = lines.next(line)) != InputLines::Status::End;) {
        auto fail = [&](const std::string& what) -> void {
            // A later format may hold lines this one does not know: that is what is said.
            if (tooNew) throw RecordingError{name + ": " + newerFormat(rec.start, tooNew)};
            throw RecordingError{name + ":" + std::to_string(lines.number()) + ": " + what};
        };
        if (status == InputLines::Status::TooBig) throw RecordingError{name + ": " + InputLines::refusal(status)};
        if (status != InputLines::Status::Line) fail(InputLines::refusal(status));
        std::string_view rest = line;
        if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
        rest = trimmed(rest);
        if (rest.empty()) continue;
        std::string_view first = word(rest);
        if (first == "format") {
            std::uint64_t n = 0;
            if (!number(word(rest), n) || n == 0) fail("expected format N");
            if (n > kRecordingFormat) tooNew = n;
            rec.start.format = static_cast<int>(std::min<std::uint64_t>(n, kRecordingFormat));
        } else if (first == "program") {
            std::string_view v = word(rest);
            if (!isVersion(v)) fail("expected program VERSION");
            rec.start.program = std::string(v);
        } else if (first == "hiscore-bytes") {
            std::string_view size = word(rest);
            std::uint64_t n = 0;
            rec.start.tableGiven = true;
            tableLine = lines.number();
            if (size == "missing") {
                rec.start.table.reset();
            } else {
                std::vector<std::uint8_t> bytes;
                if (!number(size, n) || n > kMaxTableBytes)
                    fail("expected hiscore-bytes N BASE64 (N at most " + std::to_string(kMaxTableBytes) +
                         ") or missing");
                if (n > 0 && !unbase64(word(rest), bytes)) fail("expected the table's bytes in base64");
                if (bytes.size() != n)
                    fail("the table holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(n));
                rec.start.table = std::move(bytes);
            }
        } else if (first == "clock") {
            std::string_view v = word(rest);
            std::uint64_t h = 0, m = 0, s = 0;
            if (v.size() != 8 || v[2] != ':' || v[5] != ':' || !number(v.substr(0, 2), h) ||
                !number(v.substr(3, 2), m) || !number(v.substr(6, 2), s) || h > 23 || m > 59 || s > 59)
                fail("expected the clock as HH:MM:SS");
            rec.start.clockSeconds = static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
            sawClock = true;
        } else if (first == "heap") {
            std::uint64_t bytes = 0;
            if (!number(word(rest), bytes) || bytes < 1 || bytes > 655360)
                fail("expected the heap in bytes, at most 655360");
            rec.start.heapBytes = bytes;
            sawHeap = true;
        } else if (first == "card") {
            std::string_view v = word(rest);
            if (v != "yes" && v != "no") fail("expected card yes or card no");
            rec.start.card = v == "yes";
            sawCard = true;
        } else if (first == "file") {
            std::string_view file = word(rest), hash = word(rest);
            if (file.empty() || (hash != "missing" && !isHash(hash))) fail("expected file NAME HASH");
            // A line stands for one of the files the program reads, named in
            // any case as the program finds it, and spelled as it is written.
            const char* const* known =
                std::find_if(std::begin(kSessionFiles), std::end(kSessionFiles), [&](const char* n) {
                    return file.size() == std::strlen(n) && ::strncasecmp(file.data(), n, file.size()) == 0;
                });
            if (known == std::end(kSessionFiles))
                fail("file " + quotedText(file) + " is none of the files a session reads (" + sessionFileList() + ")");
            for (const FileHash& f : rec.start.files)
                if (f.name == *known) fail("a second file line for " + f.name);
            rec.start.files.push_back({*known, hash == "missing" ? std::nullopt : std::optional<Hash>(hash)});
        } else if (first == "until") {
            std::uint64_t n = 0;
            if (!number(word(rest), n) || n == 0 || n > kMaxRetrace)
                fail("expected until N, a retrace number from 1 to " + std::to_string(kMaxRetrace));
            rec.until = n;
        } else if (first.find('+') == std::string_view::npos && !first.empty() &&
                   first.find_first_not_of("0123456789") == std::string_view::npos) {
            // Input given by retrace, each line meaning what it means in a script.
            std::uint64_t retrace = 0;
            if (!number(first, retrace) || retrace == 0 || retrace > kMaxRetrace)
                fail("expected a retrace number from 1 to " + std::to_string(kMaxRetrace));
            if (retrace < lastScriptLine) fail("retraces must not go back");
            lastScriptLine = retrace;
            std::string_view verb = word(rest);
            if (verb == "type") {
                if (std::string why = addTyped(rec.script, retrace, rest); !why.empty()) fail(why);
                rest = {};
            } else if (verb == "press" || verb == "release" || verb == "tap") {
                std::string_view keyName = word(rest);
                keyboard::Key key;
                if (!parseKey(keyName, key)) fail("unknown key " + quotedText(keyName));
                if (verb == "tap")
                    addTap(rec.script, retrace, key);
                else
                    rec.script.push_back({retrace, verb == "press", key});
            } else {
                fail("expected N press, release, tap or type, not " + quotedText(verb));
            }
        } else if (first == "result") {
            std::string_view what = word(rest), value = word(rest);
            anyResult = true;
            if (what == "exit") {
                std::uint64_t code = 0;
                if (!number(value, code) || code > 255) fail("expected result exit CODE");
                results.exitCode = static_cast<int>(code);
            } else if ((what == "screen" || what == "sound") && isHash(value)) {
                (what == "screen" ? results.screen : results.sound) = std::string(value);
            } else if (what == "hiscore" && (value == "missing" || isHash(value))) {
                results.hiScores = value == "missing" ? std::nullopt : std::optional<Hash>(value);
                results.hiScoresGiven = true;
            } else {
                fail("expected result exit, screen, sound or hiscore with its value");
            }
        } else {
            // N+K VERB ...
            auto plus = first.find('+');
            std::uint64_t n = 0, k = 0;
            if (plus == std::string_view::npos || !number(first.substr(0, plus), n) ||
                !number(first.substr(plus + 1), k) || n > kMaxRetrace || k >= platform::kRetracePeriod)
                fail("expected a time N+K (N at most " + std::to_string(kMaxRetrace) + ", K below " +
                     std::to_string(platform::kRetracePeriod) + "), not " + quotedText(first));
            if (ended) fail("nothing may follow the end");
            TimedEvent e;
            e.at = platform::retraceStart(n) + k;
            if (e.at < last) fail("times must not go back");
            last = e.at;
            std::string_view verb = word(rest);
            if (verb == "press" || verb == "release") {
                e.kind = verb == "press" ? TimedEvent::Kind::Press : TimedEvent::Kind::Release;
                std::string_view key = word(rest);
                if (!parseKey(key, e.key)) fail("unknown key " + quotedText(key));
            } else if (verb == "typed") {
                e.kind = TimedEvent::Kind::Typed;
                if (!hexByte(word(rest), e.character) || !hexByte(word(rest), e.scanCode))
                    fail("expected typed CC SS (character and scan code in hex)");
            } else if (verb == "end") {
                e.kind = TimedEvent::Kind::End;
                ended = true;
            } else {
                fail("expected press, release, typed or end, not " + quotedText(verb));
            }
            rec.events.push_back(e);
        }
        if (!rest.empty()) fail("unexpected " + quotedText(rest) + " at the end of the line");
        if (rec.script.size() + rec.events.size() > kMaxInputEvents)
            fail("more than " + std::to_string(kMaxInputEvents) + " key events, the most a recording may give");
    }
    if (tooNew) throw RecordingError{name + ": " + newerFormat(rec.start, tooNew)};
    if (!sawClock || !sawHeap || !sawCard)
        throw RecordingError{name + ": not a recording (no clock, heap or card line)"};
    if (rec.start.tableGiven) {
        // The bytes are the table the file line names, or the recording is damaged.
        const FileHash* named = nullptr;
        for (const FileHash& f : rec.start.files)
            if (f.name == kSessionFiles[6]) named = &f;
        const auto& t = rec.start.table;
        std::optional<Hash> hash = t ? std::optional<Hash>(hashBytes(t->data(), t->size())) : std::nullopt;
        if (!named || named->hash != hash)
            throw RecordingError{name + ":" + std::to_string(tableLine) + ": the table's bytes are not the " +
                                 kSessionFiles[6] + " its file line names"};
    }
    orderScript(rec.script);
    if (anyResult) rec.results = results;
    return rec;
}

Recording loadRecording(const std::filesystem::path& file) {
    std::ifstream in;
    if (std::string why = openInput(file, in); !why.empty())
        throw RecordingError{"cannot read recording " + quotedText(file.string()) + ": " + why};
    Recording r = parseRecording(in, quotedText(file.string()));
    if (in.bad()) throw RecordingError{"cannot read recording " + quotedText(file.string())};
    return r;
}

std::vector<std::string> startDifferences(const Start& recorded, const Start& found) {
    std::vector<std::string> out;
    for (const FileHash& r : recorded.files) {
        const FileHash* f = nullptr;
        for (const FileHash& candidate : found.files)
            if (candidate.name == r.name) f = &candidate;
        if (!f) continue;
        if (r.hash != f->hash)
            out.push_back(r.name + (f->hash ? (r.hash ? " is not the file recorded with" : " was missing when recorded")
                                            : " is missing"));
    }
    return out;
}

std::vector<std::string> resultDifferences(const Results& recorded, const Results& replayed) {
    std::vector<std::string> out;
    if (recorded.exitCode != replayed.exitCode)
        out.push_back("the exit status differs (recorded " +
                      (recorded.exitCode ? std::to_string(*recorded.exitCode) : std::string("none")) + ", now " +
                      (replayed.exitCode ? std::to_string(*replayed.exitCode) : std::string("none")) + ")");
    if (recorded.screen != replayed.screen) out.push_back("the final screen differs");
    if (recorded.sound != replayed.sound) out.push_back("the sound differs");
    if (recorded.hiScores != replayed.hiScores) out.push_back("the hi-score file differs");
    return out;
}

bool TimedInput::deliverNext() { return deliverEvent(events_[next_++]); }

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

}  // namespace hosts::session
