/*
 * Reads a text of key strokes into events ordered by retrace and feeds them to the keyboard as the
 * retraces pass. parseScript splits each line into a retrace, a verb and an argument, turns the
 * argument into keys, and collects the presses and releases, which are sorted once at the end.
 * deliverScript relies on that order and on the caller handing back the index it returned. A bad
 * line throws ScriptError, so a partly read script is never returned.
 */
#include "hosts/session/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "hosts/session/input_file.h"
#include "platform/cp865.h"

namespace hosts::session {

// Makes text from the input fit for a message: on one line, printable and cut after 60 bytes, with
// the full size told when cut. Quotes and backslashes are written in hex too, so a"b becomes
// "a\x22b" and the closing quote is unmistakable.
std::string quotedText(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        // With a signed char a byte such as 0xE6 would be negative, and %02X would print more than
        // two digits.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Holds exactly a backslash, x, two digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += "\"";
    if (text.size() > kShown) out += " (" + std::to_string(text.size()) + " bytes, cut)";
    return out;
}

namespace keyboard = platform::keyboard;
namespace scan = platform::keyboard::scan;
using keyboard::Key;

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

// The flag tells apart keys that share a scan code: LCtrl and RCtrl differ in nothing else. The
// last value is the character, 0 for a key that gives none.
constexpr std::array<NamedKey, 18> kNamedKeys{{
    {"Esc", {scan::Esc, false, 0x1B}},
    {"Enter", {scan::Enter, false, 0x0D}},
    {"Space", {scan::Space, false, ' '}},
    {"Backspace", {scan::Backspace, false, 0x08}},
    {"Up", {scan::Up, true, 0}},
    {"Down", {scan::Down, true, 0}},
    {"Left", {scan::Left, true, 0}},
    {"Right", {scan::Right, true, 0}},
    {"LCtrl", {scan::Ctrl, false, 0}},
    {"RCtrl", {scan::Ctrl, true, 0}},
    {"LAlt", {scan::Alt, false, 0}},
    {"RAlt", {scan::Alt, true, 0}},
    {"LShift", {scan::LShift, false, 0}},
    {"RShift", {scan::RShift, false, 0}},
    {"Insert", {scan::Insert, true, 0}},
    {"CapsLock", {scan::CapsLock, false, 0}},
    {"NumLock", {scan::NumLock, false, 0}},
    {"ScrollLock", {scan::ScrollLock, false, 0}},
}};

// Set-1 make codes of the letters a..z and of the main-block keys by the
// characters they give (a Norwegian layout for æ ø å).
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Takes a CP865 byte, not UTF-8. Both characters of a key give the same code, so 'a' and 'A' are
// 0x1E alike; the character itself travels in the Key beside it.
std::uint8_t scanForCharacter(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
    // The row runs from 0x02 for '1' to 0x0A for '9'. '0' comes after '9' on the keyboard, so it
    // has its own case below.
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + c - '1');
    switch (c) {
        case '0': return 0x0B;
        case ' ': return scan::Space;
        case '-':
        case '_': return 0x0C;
        case '=':
        case '+': return 0x0D;
        case 0x86:
        case 0x8F:
        case '[':
        case '{': return 0x1A;  // å Å
        case ']':
        case '}': return 0x1B;
        case 0x9B:
        case 0x9D:
        case ';':
        case ':': return 0x27;  // ø Ø
        case 0x91:
        case 0x92:
        case '\'':
        case '"': return 0x28;  // æ Æ
        case '`':
        case '~': return 0x29;
        case '\\':
        case '|': return 0x2B;
        case ',':
        case '<': return 0x33;
        case '.':
        case '>': return 0x34;
        case '/':
        case '?': return 0x35;
        case '!': return 0x02;
        case '@': return 0x03;
        case '#': return 0x04;
        case '$': return 0x05;
        case '%': return 0x06;
        case '^': return 0x07;
        case '&': return 0x08;
        case '*': return 0x09;
        case '(': return 0x0A;
        case ')': return 0x0B;
        default: return 0;  // no key of its own: typed as on the numeric pad with Alt
    }
}

// The result is a view into the same characters, valid only as long as they are. The casts are
// needed because isspace is undefined for negative values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Takes the first word off s and leaves the rest there: "12 press Up" returns "12" and leaves
// "press Up". An empty or blank s gives an empty word, which parseScript then refuses as a number
// or verb.
std::string_view nextWord(std::string_view& s) {
    s = trim(s);
    auto end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
    return word;
}

}  // namespace

// Names must match in case, but a single letter may have either: "A" and "a" both give scan code
// 0x1E with the character 'a'. Punctuation has no name here and needs "type". When false is
// returned, key is untouched.
bool keyByName(std::string_view name, Key& key) {
    for (const auto& k : kNamedKeys)
        if (k.name == name) {
            key = k.key;
            return true;
        }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        auto c = static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(name[0])));
        key = {scanForCharacter(c), false, c};
        return true;
    }
    return false;
}

// Returns an empty string on success and otherwise the reason. Every check comes before the first
// push, so a refused text adds no events.
std::string addTyped(std::vector<ScriptEvent>& out, std::uint64_t retrace, std::string_view utf8) {
    std::string text = platform::utf8ToCp865(utf8);
    if (text.empty()) return "\"type\" needs a text";
    // A NUL has neither a key nor a character to type: it would be no keystroke at all.
    if (text.find('\0') != std::string::npos) return "\"type\" cannot type a NUL byte";
    // Counted after conversion, where a character is one byte: æ counts as one though its UTF-8
    // takes two.
    if (text.size() > kMaxTyped)
        return "\"type\" takes at most " + std::to_string(kMaxTyped) + " characters, not " +
               std::to_string(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<std::uint8_t>(text[i]);
        Key key{scanForCharacter(c), false, c, true};
        // Characters start one retrace apart and are held for two. "ab" at 10 presses a at 10 and
        // b at 11, then releases them at 12 and 13. They are pushed as a pair per character, so
        // the list is out of order until orderScript runs.
        out.push_back({retrace + i, true, key});
        out.push_back({retrace + i + 2, false, key});
    }
    return {};
}

void addTap(std::vector<ScriptEvent>& out, std::uint64_t retrace, const Key& key) {
    out.push_back({retrace, true, key});
    out.push_back({retrace + 2, false, key});
}

void orderScript(std::vector<ScriptEvent>& events) {
    // Within one retrace releases come first, then presses, each as written.
    std::stable_sort(events.begin(), events.end(), [](const ScriptEvent& a, const ScriptEvent& b) {
        if (a.retrace != b.retrace) return a.retrace < b.retrace;
        // Taps of one key at 10 and 12 put a release and a press both at 12. With the release
        // first, the key ends up down for the second tap; the other way round that press would be
        // undone at once.
        return !a.press && b.press;
    });
}

// Delivers everything due up to and including retrace n, so events of a retrace that was passed
// over still arrive, late but in order. The returned index is the first event not yet delivered;
// passing it back as next keeps an event from being sent twice.
std::size_t deliverScript(const std::vector<ScriptEvent>& script, std::size_t next, std::uint64_t n,
                          platform::ProgramTime now) {
    for (; next < script.size() && script[next].retrace <= n; ++next) {
        if (script[next].press)
            platform::keyboard::keyPressed(script[next].key, now);
        else
            platform::keyboard::keyReleased(script[next].key);
    }
    return next;
}

std::vector<ScriptEvent> parseScript(std::istream& in, const std::string& name) {
    std::vector<ScriptEvent> events;
    InputLines lines(in);
    std::string_view line;
    for (InputLines::Status status; (status = lines.next(line)) != InputLines::Status::End;) {
        auto fail = [&](const std::string& what) {
            throw ScriptError{name + ":" + std::to_string(lines.number()) + ": " + what};
        };
        // This refusal is given for the input by name, without a line number; the others go
        // through fail, which adds one.
        if (status == InputLines::Status::TooBig) throw ScriptError{name + ": " + InputLines::refusal(status)};
        if (status != InputLines::Status::Line) fail(InputLines::refusal(status));
        std::string_view rest = line;
        // The cut comes before the line is split, so it applies inside a typed text as well: "5
        // type a#b" types only a.
        if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
        if (trim(rest).empty()) continue;
        std::string_view when = nextWord(rest);
        std::uint64_t retrace = 0;
        auto [end, ec] = std::from_chars(when.data(), when.data() + when.size(), retrace);
        // from_chars stops at the first character that is no digit, so "12x" would pass as 12
        // without the comparison of end. An empty word or a sign gives an error code, and too
        // large a number is refused by either ec or the cap.
        if (ec != std::errc{} || end != when.data() + when.size() || retrace == 0 || retrace > kMaxRetrace)
            fail("expected a retrace number from 1 to " + std::to_string(kMaxRetrace) + " at the start, not " +
                 quotedText(when));
        std::string_view verb = nextWord(rest);
        if (verb == "type") {
            // The whole remainder is the text: spaces between words are typed, those around it are
            // not.
            if (std::string why = addTyped(events, retrace, trim(rest)); !why.empty()) fail(why);
        } else if (verb == "press" || verb == "release" || verb == "tap") {
            std::string_view keyName = trim(rest);
            Key key;
            // The whole remainder is the name, so "Up Down" is refused as one unknown key. fail
            // throws, so key is set from here on.
            if (!keyByName(keyName, key)) fail("unknown key " + quotedText(keyName));
            if (verb == "tap")
                addTap(events, retrace, key);
            else
                events.push_back({retrace, verb == "press", key});
        } else {
            fail("expected press, release, tap or type, not " + quotedText(verb));
        }
        // Checked after each line, so the list can pass the cap by no more than one line's events
        // before it is refused.
        if (events.size() > kMaxInputEvents)
            fail("more than " + std::to_string(kMaxInputEvents) + " key events, the most a script may give");
    }
    // Lines may stand in any order, and a tap's release can fall after the events of later lines,
    // so sorting has to wait for the last line.
    orderScript(events);
    return events;
}

std::vector<ScriptEvent> loadScript(const std::filesystem::path& file) {
    return loadInput<ScriptError>(file, "script", parseScript);
}

}  // namespace hosts::session
