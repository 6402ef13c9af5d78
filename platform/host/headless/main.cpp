// plumpedal-headless: the whole game on a virtual clock, with scripted keys
// and captures of picture and sound, or a recording played again. See the
// README for the command line.
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/options.h"
#include "platform/host/headless/recording.h"
#include "platform/host/headless/script.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "version.h"

namespace {

constexpr int kUsageExit = 64;
constexpr int kOtherDataExit = 65;  // a recording made with other data files
constexpr int kReplayDiffers = 1;   // --verify found a difference

// Returns the exit code, so that main can report and leave in one statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "plumpedal-headless: %s\n%s", message.c_str(), headless::kUsage);
    return kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before parsing, so help and version are answered even when other arguments would
    // be refused.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(headless::kUsage, stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--version")) {
            std::puts("plumpedal-headless " PLUMPEDAL_VERSION);
            return 0;
        }
    headless::Options options;
    std::vector<headless::ScriptEvent> script;
    std::optional<headless::Recording> recording;
    try {
        options = headless::parseOptions(argc, argv);
        if (options.script) script = headless::loadScript(*options.script);
        if (options.replay) {
            recording = headless::loadRecording(*options.replay);
            // Checked before anything runs, since a comparison at the end needs the recorded
            // results.
            if (options.verify && !recording->results)
                return usage("--verify: \"" + options.replay->string() + "\" has no results to check (it was cut short)");
            // From here the recording's clock, heap, card, end and script replace those from the
            // command line, so the replay starts from the recorded state.
            options.clockSeconds = recording->start.clockSeconds;
            options.heapBytes = recording->start.heapBytes;
            options.noCard = !recording->start.card;
            options.until = recording->until;
            script = recording->script;
        }
        // Still inside this try and before the machine is powered on, so a UsageError from here
        // ends in the usage message, not after a whole run.
        headless::checkOutputs(options);
    } catch (const headless::UsageError& e) {
        return usage(e.message);
    } catch (const headless::ScriptError& e) {
        return usage(e.message);
    } catch (const headless::RecordingError& e) {
        return usage(e.message);
    }

    int exitCode = 0;
    try {
        headless::HeadlessHost host(options, script,
                                    recording ? recording->events : std::vector<headless::TimedEvent>{});
        // Must come before powerOn and the program: host() aborts when no host is attached.
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = options.dataDir;
        config.heapBytes = options.heapBytes;
        config.clockSeconds = options.clockSeconds;
        config.soundCardBase = options.noCard ? 0 : 0x220;
        platform::powerOn(config);
        // Built from the same values the machine was just configured with. It serves both the
        // comparison with a recording and the opening lines of a new one.
        auto found = headless::startOfSession(options.clockSeconds, options.heapBytes, !options.noCard);
        if (recording) {
            // Compared before the program starts, so a replay that cannot match ends with exit
            // code 65 and writes no recording.
            auto differences = headless::startDifferences(recording->start, found);
            if (!differences.empty()) {
                for (const auto& d : differences)
                    std::fprintf(stderr, "plumpedal-headless: cannot replay \"%s\": %s\n", options.replay->c_str(),
                                 d.c_str());
                // The host is local to this block, so the global pointer is cleared before it
                // goes.
                platform::setHost(nullptr);
                return kOtherDataExit;
            }
        }
        // Stays empty unless the program ends through ProgramExit. A run cut at a retrace
        // therefore has no program exit code in its results, and exitCode remains 0.
        std::optional<int> programExit;
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            exitCode = e.code;
            programExit = e.code;
            if (!e.message.empty()) std::fprintf(stderr, "%s\n", e.message.c_str());
        } catch (const headless::RunCut& cut) {
            if (cut.timeLimit) std::fputs("plumpedal-headless: stopped after one hour of program time\n", stderr);
        }
        // Must come before the results are gathered, as it renders the sound still owed at the end
        // of the run.
        host.finish();
        platform::dos::closeAllFiles();
        auto replayed = headless::resultsOfSession(programExit, host.soundHash());
        // The text is put together in full before the output is opened: start, end retrace if
        // there is one, script, timed events, results. When a recording is being replayed, its own
        // script and events are carried over into the new one.
        if (options.record) {
            std::string text = headless::startLines(found);
            if (options.until) text += "until " + std::to_string(*options.until) + "\n";
            for (const auto& e : script) text += headless::scriptLine(e);
            if (recording)
                for (const auto& e : recording->events) text += headless::eventLine(e);
            text += headless::resultLines(replayed);
            headless::OutputFile out(*options.record);
            out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            out.commit();
        }
        if (options.verify) {
            // A recording without results was already turned away while loading, so they can be
            // read here.
            auto differences = headless::resultDifferences(*recording->results, replayed);
            for (const auto& d : differences)
                std::fprintf(stderr, "plumpedal-headless: the replay of \"%s\" differs: %s\n", options.replay->c_str(),
                             d.c_str());
            // With --verify the comparison decides the exit code in place of the program's own: a
            // program that exits with 3 and replays exactly gives 0, and any difference gives 1.
            exitCode = differences.empty() ? 0 : kReplayDiffers;
            if (differences.empty())
                std::fprintf(stderr, "plumpedal-headless: \"%s\" replayed exactly\n", options.replay->c_str());
        }
        platform::setHost(nullptr);
    } catch (const headless::OutputError& e) {
        // An output that fails during or after the run ends with code 64, whatever the program
        // itself returned.
        std::fprintf(stderr, "plumpedal-headless: %s\n", e.message.c_str());
        return kUsageExit;
    }
    return exitCode;
}
