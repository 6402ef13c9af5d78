/*
 * Builds a recording's text from strings, each line ending in a newline. recordingText joins the
 * parts in a fixed order: the start, the until line, the script lines, the timed events, the
 * results. Events come out in the order their vectors hold them. An absent optional either drops
 * its line or is written as "missing", and the two mean different things.
 */
#include "hosts/session/recording_text.h"

#include <cstdio>

#include "hosts/session/base64.h"
#include "hosts/session/key_text.h"

namespace hosts::session {

// The remainder is counted from the start of the retrace that holds t: five units after retrace 12
// began gives "12+5".
std::string formatTime(platform::ProgramTime t) {
    std::uint64_t n = platform::retraceAt(t);
    return std::to_string(n) + "+" + std::to_string(t - platform::retraceStart(n));
}

std::string startLines(const Start& s) {
    char clock[16];
    // 3661 seconds give "01:01:01"; the hours are not wrapped at 24.
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", s.clockSeconds / 3600, s.clockSeconds / 60 % 60,
                  s.clockSeconds % 60);
    std::string out = "# A Plumpedal recording: plumpedal-headless --replay FILE --verify plays it again.\n";
    if (s.format > 1) out += "format " + std::to_string(s.format) + "\n";
    if (!s.program.empty()) out += "program " + s.program + "\n";
    out += "clock " + std::string(clock) + "\nheap " + std::to_string(s.heapBytes) + "\ncard " +
           (s.card ? "yes" : "no") + "\n";
    for (const FileHash& f : s.files) out += "file " + f.name + " " + (f.hash ? *f.hash : "missing") + "\n";
    // Three cases stay apart: no line when nothing was given, "missing" when there was no table,
    // and otherwise the size, followed by base64 only if there are bytes. An empty table is a bare
    // "0" without a trailing space.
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
        case TimedEvent::Kind::Typed:
            return at + " typed " + hexByteText(e.character) + " " + hexByteText(e.scanCode) + "\n";
        case TimedEvent::Kind::End: return at + " end\n";
    }
    // Reached only by a kind outside the four above; recordingText then adds no line.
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
    // A file known to be absent is written as "missing"; without the flag there is no line at all.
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

}  // namespace hosts::session
