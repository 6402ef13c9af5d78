// plumpedal-headless: the whole game on a virtual clock, with scripted keys
// and captures of picture and sound, or a recording played again. See the
// README for the command line.
#include <cstdio>
#include <cstring>

#include "hosts/headless/headless_host.h"
#include "hosts/headless/options.h"
#include "hosts/headless/recording.h"
#include "hosts/headless/run_result.h"
#include "hosts/headless/script.h"
#include "hosts/headless/session_folder.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "version.h"

namespace {

constexpr int kUsageExit = 64;
constexpr int kOtherDataExit = 65;  // a recording made with other data files
constexpr int kReplayDiffers = 1;   // --verify found a difference

int usage(const std::string& message) {
    std::fprintf(stderr, "plumpedal-headless: %s\n%s", message.c_str(), hosts::headless::kUsage);
    return kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(hosts::headless::kUsage, stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--version")) {
            std::puts("plumpedal-headless " PLUMPEDAL_VERSION);
            return 0;
        }
    hosts::headless::Options options;
    std::vector<hosts::headless::ScriptEvent> script;
    std::optional<hosts::headless::Recording> recording;
    try {
        options = hosts::headless::parseOptions(argc, argv);
        if (options.script) script = hosts::headless::loadScript(*options.script);
        if (options.replay) {
            recording = hosts::headless::loadRecording(*options.replay);
            if (options.verify && !recording->results)
                return usage("--verify: " + hosts::headless::quotedText(options.replay->string()) +
                             " has no results to check (it was cut short)");
            if (auto missing = hosts::headless::missingResults(*recording->results);
                options.verify && !missing.empty()) {
                std::string lines;
                for (const std::string& m : missing) lines += (lines.empty() ? "" : ", ") + m;
                return usage("--verify: " + hosts::headless::quotedText(options.replay->string()) +
                             " has no line to check the replay against: " + lines);
            }
            options.clockSeconds = recording->start.clockSeconds;
            options.heapBytes = recording->start.heapBytes;
            options.noCard = !recording->start.card;
            options.until = recording->until;
            script = recording->script;
        }
        hosts::headless::checkOutputs(options);
    } catch (const hosts::headless::UsageError& e) {
        return usage(e.message);
    } catch (const hosts::headless::ScriptError& e) {
        return usage(e.message);
    } catch (const hosts::headless::RecordingError& e) {
        return usage(e.message);
    }

    int exitCode = 0;
    try {
        // A recording that carries its starting table plays in a folder of
        // its own: the data files it was made with, its table, and nothing
        // written in --data. An older one plays in --data, as it always did.
        std::optional<hosts::headless::SessionFolder> own;
        std::vector<std::string> differences;
        if (recording && recording->start.tableGiven) {
            own.emplace();
            std::vector<std::filesystem::path> sources{options.dataDir};
            for (const auto& shipped : hosts::headless::shippedDataFolders()) sources.push_back(shipped);
            differences = own->fill(recording->start, sources);
        }
        const std::filesystem::path runDir = own ? own->path() : options.dataDir;
        hosts::headless::HeadlessHost host(options, script,
                                    recording ? recording->events : std::vector<hosts::headless::TimedEvent>{});
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = runDir;
        config.heapBytes = options.heapBytes;
        config.clockSeconds = options.clockSeconds;
        config.soundCardBase = options.noCard ? 0 : 0x220;
        platform::powerOn(config);
        // The data files are hashed only for a recording, made or played.
        hosts::headless::Start found;
        if (recording || options.record)
            found = hosts::headless::startOfSession(options.clockSeconds, options.heapBytes, !options.noCard);
        if (recording && !own) differences = hosts::headless::startDifferences(recording->start, found);
        if (!differences.empty()) {
            if (std::string other = hosts::headless::otherVersion(recording->start); !other.empty())
                differences.insert(differences.begin(), "it was " + other);
            for (const auto& d : differences)
                std::fprintf(stderr, "plumpedal-headless: cannot replay \"%s\": %s\n", options.replay->c_str(),
                             d.c_str());
            platform::setHost(nullptr);
            return kOtherDataExit;
        }
        std::optional<hosts::headless::RunWatch> watch;
        if (options.result) {
            watch.emplace(runDir);
            host.onRetrace = [&](std::uint64_t n) { watch->look(n); };
        }
        std::optional<int> programExit;
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            exitCode = e.code;
            programExit = e.code;
            if (!e.message.empty()) std::fprintf(stderr, "%s\n", e.message.c_str());
        } catch (const hosts::headless::RunCut& cut) {
            if (cut.timeLimit) std::fputs("plumpedal-headless: stopped after one hour of program time\n", stderr);
        }
        host.finish();
        platform::dos::closeAllFiles();
        auto replayed = hosts::headless::resultsOfSession(programExit, host.soundHash());
        if (options.record) {
            hosts::headless::Recording made{found, script, {}, options.until, replayed};
            if (recording) made.events = recording->events;
            std::string text = hosts::headless::recordingText(made);
            hosts::headless::OutputFile out(*options.record);
            out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            out.commit();
        }
        std::vector<std::string> verifyDifferences;
        if (options.verify) {
            auto differences = hosts::headless::resultDifferences(*recording->results, replayed);
            if (std::string other = hosts::headless::otherVersion(recording->start);
                !other.empty() && !differences.empty())
                std::fprintf(stderr, "plumpedal-headless: \"%s\" was %s\n", options.replay->c_str(), other.c_str());
            for (const auto& d : differences)
                std::fprintf(stderr, "plumpedal-headless: the replay of \"%s\" differs: %s\n", options.replay->c_str(),
                             d.c_str());
            exitCode = differences.empty() ? 0 : kReplayDiffers;
            if (differences.empty())
                std::fprintf(stderr, "plumpedal-headless: \"%s\" replayed exactly\n", options.replay->c_str());
            if (watch) verifyDifferences = differences;
        }
        if (watch) {
            watch->look(host.retracesBegun());
            hosts::headless::writeReport(*options.result, {found, programExit, host.retracesBegun(), watch->games(),
                                                           options.verify, verifyDifferences});
        }
        platform::setHost(nullptr);
    } catch (const hosts::headless::OutputError& e) {
        std::fprintf(stderr, "plumpedal-headless: %s\n", e.message.c_str());
        return kUsageExit;
    }
    return exitCode;
}
