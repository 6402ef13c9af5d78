// Scripted input for the headless host: one event a line,
//   N press KEY | N release KEY | N tap KEY | N type TEXT
// delivered when retrace N begins; '#' starts a comment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"

namespace hosts::session {

// Outside text for a message, in quotes: cut to a sane length, control
// characters and other bytes that are not plain ASCII shown as \xNN.
std::string quotedText(std::string_view text);
// The same, cut after `shown` bytes.
std::string quotedUpTo(std::string_view text, std::size_t shown);
// A path the program names as its own answer (where it wrote a file, the
// folder it plays in): all of it, escaped the same way.
std::string quotedWhole(std::string_view text);

struct ScriptEvent {
    std::uint64_t retrace;
    bool press;  // false: release
    platform::keyboard::Key key;
};

// The last retrace any input may name (a run, a capture, a script or a
// recording line): a thousand hours, far past any test and far from where
// program time would overflow.
inline constexpr std::uint64_t kMaxRetrace = 1000ull * 3600 * 70;

// A line types no more than this many characters.
inline constexpr std::size_t kMaxTyped = 1000;

// A bad script: the message names the line.
struct ScriptError {
    std::string message;
};

// Events in the order they are delivered (by retrace, then as written,
// releases of a retrace before its presses).
std::vector<ScriptEvent> parseScript(std::istream& in, const std::string& name);
std::vector<ScriptEvent> loadScript(const std::filesystem::path& file);

// The events of "N type TEXT" (UTF-8), as written: an error, or empty.
std::string addTyped(std::vector<ScriptEvent>& out, std::uint64_t retrace, std::string_view utf8);
// The events of "N tap KEY": released two retraces after its press.
void addTap(std::vector<ScriptEvent>& out, std::uint64_t retrace, const platform::keyboard::Key& key);
// Puts events in the order they are delivered.
void orderScript(std::vector<ScriptEvent>& events);

// Hands the keyboard the events of `script` from `next` on that fall due
// when retrace `n` begins (at program time `now`): where the next one is.
std::size_t deliverScript(const std::vector<ScriptEvent>& script, std::size_t next, std::uint64_t n,
                          platform::ProgramTime now);

// The key a script names (Esc, Enter, LCtrl, a letter or digit, ...).
bool keyByName(std::string_view name, platform::keyboard::Key& key);

}  // namespace hosts::session
