/*
 * Turns the command line into an Options and refuses bad ones before anything is played or sent.
 * Each row of the option table checks its own value and stores it through a reference into the
 * Options; parseOptions then tests the rules that hold between options, which no single row can
 * see. checkOutputs is a separate, later step, which run calls for a game or replay but not for a
 * table request. Failed checks here leave through fail as a UsageError, which run catches and
 * prints with the usage.
 */
#include "hosts/headless/options.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "hosts/session/option_table.h"
#include "hosts/session/script.h"
#include "hosts/session/session_files.h"
#include "hosts/table/table_client.h"
#include "platform/dos.h"
#include "version.h"

namespace hosts::headless {

// Written by hand, so a new row in optionTable needs its place here too. The extern declaration in
// options.h gives this constant external linkage, without which main.cpp could not link to it.
const char* const kUsage =
    "usage: plumpedal-headless [--data DIR] [--script FILE] [--until N] [--heap BYTES] [--no-card]\n"
    "                          [--clock HH:MM:SS] [--dump N:FILE] [--snap N:FILE.png] [--wav FILE]\n"
    "                          [--replay RECORDING [--verify]] [--record RECORDING] [--result OUT.json]\n"
    "                          [--ghost OUT] [--video FILE.mp4|FILE.webm [--video-height N]]\n"
    "       plumpedal-headless --challenge [--daily] --table URL\n"
    "       plumpedal-headless --submit RECORDING --table URL --token TOKEN [--name NAME]\n";

namespace {

[[noreturn]] void fail(std::string message) { throw UsageError{std::move(message)}; }

// Accepts decimal digits and nothing else: from_chars takes no leading space or plus sign, and no
// minus for an unsigned type. "12x" stops at the x, so end falls short of the text's end and the
// result is false; a number too big for 64 bits fails through ec.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Zero is refused because it is kAtEnd inside a Capture; only the word "end" may produce it.
std::uint64_t retraceNumber(std::string_view text, std::string_view option) {
    std::uint64_t n = 0;
    if (!parseNumber(text, n) || n == 0 || n > session::kMaxRetrace)
        fail(std::string(option) + ": retrace number must be a whole number from 1 to " +
             std::to_string(session::kMaxRetrace) + ", not " + session::quotedText(text));
    return n;
}

// Returns seconds since midnight: "09:30:15" gives 9 * 3600 + 30 * 60 + 15 = 34215, and the
// largest result is 86399. The length test must come first, since it keeps the indexing and substr
// calls within the text; it also refuses "9:30:15".
std::uint32_t parseClock(std::string_view text) {
    std::uint64_t h = 0, m = 0, s = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !parseNumber(text.substr(0, 2), h) ||
        !parseNumber(text.substr(3, 2), m) || !parseNumber(text.substr(6, 2), s) || h > 23 || m > 59 || s > 59)
        fail("--clock: expected a time of day as HH:MM:SS, not " + session::quotedText(text));
    return static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
}

// An output file's name: never empty, never a folder's.
std::filesystem::path outputName(std::string_view text, std::string_view option) {
    if (text.empty() || text.back() == '/')
        fail(std::string(option) + ": expected the name of a file to write, not " + session::quotedText(text));
    return std::string(text);
}

// Splits at the first colon, so the file name may hold more of them: "120:a:b.png" is retrace 120
// and file "a:b.png". With nothing before the colon, retraceNumber refuses the empty number.
Capture parseCapture(std::string_view text, std::string_view option, bool png) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 == text.size())
        fail(std::string(option) + ": expected N:FILE, not " + session::quotedText(text));
    std::string_view n = text.substr(0, colon);
    Capture c;
    c.retrace = n == "end" ? kAtEnd : retraceNumber(n, option);
    c.file = outputName(text.substr(colon + 1), option);
    c.png = png;
    return c;
}

// The command line's rows, taking into `o`.
session::OptionTable optionTable(Options& o) {
    // These helpers return handlers that refer to the Options field itself, not to the helper's
    // parameter, so they outlive the helper call but not the Options. The table must therefore not
    // be used after `o` is gone.
    auto path = [](std::filesystem::path& into) { return [&into](std::string_view v) { into = std::string(v); }; };
    auto optionalPath = [](std::optional<std::filesystem::path>& into) {
        return [&into](std::string_view v) { into = std::string(v); };
    };
    auto output = [](std::optional<std::filesystem::path>& into, std::string_view option) {
        return [&into, option](std::string_view v) { into = outputName(v, option); };
    };
    auto on = [](bool& flag) { return [&flag](std::string_view) { flag = true; }; };
    session::OptionTable t;
    t.usage = kUsage;
    t.version = "plumpedal-headless " PLUMPEDAL_VERSION;
    t.shortHelp = true;
    t.rows = {
        {"--data", "DIR", "the folder of the game's data files (default: the current one)", path(o.dataDir)},
        {"--script", "FILE", "the keys to press, at their retraces", optionalPath(o.script)},
        {"--until", "N", "end the run at retrace N (default: one hour of program time)",
         [&o](std::string_view v) { o.until = retraceNumber(v, "--until"); }},
        {"--heap", "BYTES", "the DOS heap's size, up to 640 KiB",
         [&o](std::string_view v) {
             std::uint64_t bytes = 0;
             // Zero passes, and the limit of 655360 is itself allowed.
             if (!parseNumber(v, bytes) || bytes > kMaxHeapBytes)
                 fail("--heap: expected a number of bytes up to " + std::to_string(kMaxHeapBytes) + " (640 KiB), not " +
                      session::quotedText(v));
             o.heapBytes = bytes;
         }},
        {"--no-card", "", "play with no wavetable card", on(o.noCard)},
        {"--clock", "HH:MM:SS", "the time of day the run starts at (default 12:00:00)",
         [&o](std::string_view v) { o.clockSeconds = parseClock(v); }},
        {"--dump", "N:FILE", "the screen and its state at retrace N (or end), as a dump",
         [&o](std::string_view v) { o.captures.push_back(parseCapture(v, "--dump", false)); }},
        {"--snap", "N:FILE.png", "the picture at retrace N (or end), as a PNG",
         [&o](std::string_view v) { o.captures.push_back(parseCapture(v, "--snap", true)); }},
        {"--wav", "FILE", "the run's sound, as a WAV", output(o.wav, "--wav")},
        {"--replay", "RECORDING", "play a recording again, from its own start and keys", optionalPath(o.replay)},
        {"--verify", "", "check the replay's results against the recording's", on(o.verify)},
        {"--record", "RECORDING", "write this run as a recording", output(o.record, "--record")},
        {"--result", "OUT.json", "write what the session achieved, as JSON", output(o.result, "--result")},
        {"--ghost", "OUT", "write the face's path in the session's games, a ghost to race", output(o.ghost, "--ghost")},
        {"--video", "FILE.mp4|FILE.webm", "the replay as a video, kept only if it verifies",
         [&o](std::string_view v) {
             o.video = outputName(v, "--video");
             // The ending is checked before the build's own refusal below, so a wrong name gets
             // the same message in a build with or without video support.
             if (!video::containerFor(*o.video))
                 fail("--video: the name must end in .mp4 (H.264 and AAC) or .webm (VP9 and Opus), not " +
                      session::quotedText(o.video->string()));
#ifndef PLUMPEDAL_VIDEO
             fail("--video: this plumpedal-headless was built without libavcodec and libavformat");
#endif
         }},
        {"--video-height", "N", "the video's height in pixels, even",
         [&o](std::string_view v) {
             std::uint64_t h = 0;
             if (!parseNumber(v, h) || !video::heightAllowed(static_cast<long long>(h)))
                 fail("--video-height: expected an even number from " + std::to_string(video::kMinHeight) + " to " +
                      std::to_string(video::kMaxHeight) + ", not " + session::quotedText(v));
             // The narrowing to int relies on heightAllowed having bounded the value first.
             o.videoHeight = static_cast<int>(h);
         }},
        {"--challenge", "", "ask the online table for a challenge", on(o.challenge)},
        {"--daily", "", "with --challenge: the day's challenge, the same start for everyone", on(o.daily)},
        {"--submit", "RECORDING", "submit a recording to the online table and follow it to its verdict",
         [&o](std::string_view v) {
             if (v.empty()) fail("--submit: expected the recording to submit");
             o.submit = std::string(v);
         }},
        {"--table", "URL", "the online table's address",
         [&o](std::string_view v) {
             if (auto why = table::urlRefusal(v)) fail("--table: " + *why);
             o.table = std::string(v);
         }},
        {"--token", "TOKEN", "the challenge's token, 32 hex digits",
         [&o](std::string_view v) {
             // Upper-case digits are refused, not converted.
             if (v.size() != 32 || v.find_first_not_of("0123456789abcdef") != std::string_view::npos)
                 fail("--token: expected the 32 hex digits of a challenge's token, not " + session::quotedText(v));
             o.token = std::string(v);
         }},
        {"--name", "NAME", "the name the table lists the run under",
         [&o](std::string_view v) {
             if (auto why = table::nameRefusal(v)) fail("--name: " + *why + ": " + session::quotedText(v));
             o.name = std::string(v);
         }},
    };
    return t;
}

}  // namespace

// Uses the same table as parseOptions, so the two cannot disagree about which rows exist. The
// handlers need an Options to refer to, and this one is thrown away.
bool takeHelpOrVersion(int argc, char** argv) {
    Options unused;
    return optionTable(unused).takeEnding(argc, argv);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string_view> taken = optionTable(o).parse(argc, argv).names;
    // The first option that belongs to a run, not to the table.
    std::string_view runOption;
    // Any name not listed here counts as a run's option, so a new option for the table requests
    // must be added or both modes will refuse it. With --challenge --table URL --wav a.wav,
    // runOption becomes "--wav".
    for (std::string_view option : taken)
        if (option != "--challenge" && option != "--daily" && option != "--submit" && option != "--table" &&
            option != "--token" && option != "--name") {
            runOption = option;
            break;
        }
    if (o.challenge && o.submit) fail("--challenge and --submit: one at a time");
    if (o.daily && !o.challenge) fail("--daily: goes with --challenge (the day's challenge)");
    // A table request returns from inside this block, so the data folder is not checked and need
    // not exist.
    if (o.challenge || o.submit) {
        const char* mode = o.challenge ? "--challenge" : "--submit";
        if (!runOption.empty())
            fail(std::string(mode) + ": plays nothing, so " + session::quotedText(runOption) +
                 " has no place beside it");
        if (!o.table) fail(std::string(mode) + ": goes with --table URL");
        if (o.challenge && (o.token || o.name)) fail("--token and --name go with --submit");
        if (o.submit && !o.token) fail("--submit: goes with --token (the challenge's token)");
        return o;
    }
    if (o.table) fail("--table: goes with --challenge or --submit");
    if (o.token || o.name) fail("--token and --name go with --submit");
    // Must precede the line that turns on verify, or a lone --video would be refused with a
    // message about --verify, which the user never typed.
    if (o.video && !o.replay) fail("--video: goes with --replay (a video is made of a recording played again)");
    if (o.videoHeight && !o.video) fail("--video-height: goes with --video");
    o.verify = o.verify || o.video;  // a video is kept only of a replay that verifies
    std::error_code ec;
    // The overload with an error code returns false for a missing or unreachable folder; the other
    // could throw a filesystem_error, which run does not catch.
    if (!std::filesystem::is_directory(o.dataDir, ec))
        fail("--data: " + session::quotedText(o.dataDir.string()) + " is not a directory");
    if (o.verify && !o.replay) fail("--verify: goes with --replay");
    if (o.replay) {
        // The clock, heap and card fields have defaults, so their values cannot show whether the
        // user typed the option; the words of the line are searched instead. Refusing here matters
        // because run overwrites these settings with the recording's, and the user's choice would
        // vanish silently.
        for (int i = 1; i < argc; ++i)
            for (std::string_view own : {"--script", "--clock", "--heap", "--no-card", "--until"})
                if (argv[i] == own) fail(std::string(own) + ": a replay takes its input and start from the recording");
    }
    return o;
}

// Collects what the run will write and what it reads, so the two lists can be checked together. An
// output option added to Options must be added here as well, or it goes unchecked.
void checkOutputs(const Options& options) {
    std::vector<session::RunOutput> files;
    for (const auto& c : options.captures) files.push_back(c.file);
    if (options.wav) files.push_back(*options.wav);
    if (options.record) files.push_back(*options.record);
    if (options.result) files.push_back(*options.result);
    if (options.ghost) files.push_back(*options.ghost);
    if (options.video) files.push_back(*options.video);
    std::vector<session::RunInput> inputs;
    if (options.script) inputs.push_back({*options.script, "the script this run reads"});
    if (options.replay) inputs.push_back({*options.replay, "the recording this run reads"});
    // The program opens its files by name without regard to case.
    for (const char* name : session::kSessionFiles)
        inputs.push_back({options.dataDir / name, "a data file this run reads", true});
    session::checkFiles(files, inputs);
    // Every other output writes a device or FIFO in place; a video cannot:
    // it is kept only once its replay has verified, and made by going back
    // (an MP4's index at its front, a WebM's length and cues), so it is a
    // file of its own, renamed into its place.
    struct stat st {};
    // A name that does not exist yet fails stat and is accepted. Since stat follows symbolic
    // links, a link to a device is refused like the device, while a link to a regular file passes.
    if (options.video && ::stat(options.video->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        fail("--video: cannot write " + session::quotedText(options.video->string()) +
             ": a video is made as a file of its own, not into a device or FIFO");
}

}  // namespace hosts::headless
