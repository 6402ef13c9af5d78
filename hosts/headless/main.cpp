// plumpedal-headless: the whole game on a virtual clock, with scripted keys
// and captures of picture and sound, or a recording played again. See the
// README for the command line.
#include <cstdio>

#include "hosts/headless/headless_host.h"
#include "hosts/headless/online_table.h"
#include "hosts/headless/options.h"
#include "hosts/session/exit_status.h"
#include "hosts/session/ghost_path.h"
#include "hosts/session/prologue.h"
#include "hosts/session/recording.h"
#include "hosts/session/recording_reader.h"
#include "hosts/session/recording_text.h"
#include "hosts/session/replay_differences.h"
#include "hosts/session/run_result.h"
#include "hosts/session/script.h"
#include "hosts/session/session.h"
#include "hosts/session/session_folder.h"
#include "hosts/session/stop_signals.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "version.h"

namespace {

namespace status = hosts::session::exit_status;

int usage(const std::string& message) {
    // A read the signal broke off is no fault of the command line.
    if (!hosts::session::stopSignalHeard())
        std::fprintf(stderr, "plumpedal-headless: %s\n%s", message.c_str(), hosts::headless::kUsage);
    return status::Usage;
}

int run(int argc, char** argv) {
    hosts::headless::Options options;
    std::vector<hosts::session::ScriptEvent> script;
    std::optional<hosts::session::Recording> recording;
    try {
        options = hosts::headless::parseOptions(argc, argv);
        // The online table's requests play nothing.
        if (options.challenge) return hosts::headless::askChallenge(options);
        if (options.submit) return hosts::headless::submitRun(options);
        if (options.script) script = hosts::session::loadScript(*options.script);
        if (options.replay) {
            recording = hosts::session::loadRecording(*options.replay);
            // A recording cut short has no results at all: only --verify needs them.
            if (options.verify && !recording->results)
                return usage("--verify: " + hosts::session::quotedText(options.replay->string()) +
                             " has no results to check (it was cut short)");
            if (options.verify) {
                std::vector<std::string> missing = hosts::session::missingFiles(recording->start);
                for (std::string& m : hosts::session::missingResults(*recording->results))
                    missing.push_back(std::move(m));
                std::string lines;
                for (const std::string& m : missing) lines += (lines.empty() ? "" : ", ") + m;
                if (!missing.empty())
                    return usage("--verify: " + hosts::session::quotedText(options.replay->string()) +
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
    } catch (const hosts::session::ScriptError& e) {
        return usage(e.message);
    } catch (const hosts::session::RecordingError& e) {
        return usage(e.message);
    }

    int exitCode = status::Ok;
    hosts::session::removeAbandonedSessionFolders();
    const std::string replayName = options.replay ? hosts::session::quotedText(options.replay->string()) : "";
    try {
        // A recording that carries its starting table plays in a folder of
        // its own: the data files it was made with, its table, and nothing
        // written in --data. An older one plays in --data, as it always did.
        std::optional<hosts::session::ReplayPlan> replay;
        if (recording) {
            replay = hosts::session::prepareReplay(*recording, {hosts::session::dataSources(options.dataDir), true},
                                                   "cannot replay " + replayName);
            if (!replay->refusals.empty()) {
                // A write the signal broke off is said by the signal.
                if (!hosts::session::stopSignalHeard())
                    for (const auto& r : replay->refusals)
                        std::fprintf(stderr, "plumpedal-headless: %s\n", r.message.c_str());
                return replay->refusals.front().status;
            }
        }
        const hosts::session::SessionFolder* own = replay ? replay->folder() : nullptr;
        hosts::headless::HeadlessHost host(options, script,
                                           recording ? recording->events : std::vector<hosts::session::TimedEvent>{});
        // The run's start as the command line (or the recording) gives it.
        hosts::session::Start asked;
        asked.clockSeconds = options.clockSeconds;
        asked.heapBytes = options.heapBytes;
        asked.card = !options.noCard;
        platform::MachineConfig config = replay ? replay->config : hosts::session::machineFor(asked);
        if (!replay) config.workingDirectory = options.dataDir;
        const std::filesystem::path runDir = config.workingDirectory;
        hosts::session::Start found = asked;
        std::optional<hosts::session::RunWatch> watch;
        std::optional<hosts::session::GhostRecorder> ghost;
        hosts::session::SessionSteps steps;
        steps.started = [&] {
            // The data files are hashed only for a recording, made or played;
            // the start itself is the run's in any case.
            if (recording || options.record)
                found = hosts::session::startOfSession(asked.clockSeconds, asked.heapBytes, asked.card);
            if (options.result) {
                watch.emplace(runDir);
                host.onRetrace = [&](std::uint64_t n) { watch->look(n); };
            }
            if (options.ghost) ghost.emplace();
            return true;
        };
        // A stop signal heard before an output is kept drops the run: what
        // it made goes with the folder and the host on the way out.
        auto stopHeard = [] {
            if (hosts::session::stopSignalHeard()) throw hosts::session::StopSignalled{};
        };
        steps.finished = [&](const hosts::session::Outcome& outcome) {
            exitCode = outcome.programExit.value_or(status::Ok);
            stopHeard();
            host.finish();
            stopHeard();
            // The folder is the replay's own: a file the game could not write
            // there is no fault of the recording, and no verdict can be had.
            if (own && platform::dos::dosState.diskFull) {
                std::fprintf(stderr,
                             "plumpedal-headless: cannot replay %s: a file the game wrote into %s was refused: %s\n",
                             replayName.c_str(), hosts::session::quotedText(own->path().string()).c_str(),
                             hosts::session::writeFailure(platform::dos::dosState.diskFull).c_str());
                if (options.video) host.keepVideo(false);
                exitCode = status::Usage;
                return;
            }
            auto replayed = hosts::session::resultsOfSession(outcome.programExit, host.soundHash());
            if (options.record) {
                hosts::session::Recording made{found, script, {}, options.until, replayed};
                if (recording) made.events = recording->events;
                std::string text = hosts::session::recordingText(made);
                hosts::session::OutputFile out(*options.record);
                out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                out.commit();
            }
            if (ghost) {
                std::vector<std::uint8_t> bytes = hosts::session::ghostBytes(ghost->path());
                hosts::session::OutputFile out(*options.ghost);
                out.write(bytes);
                out.commit();
            }
            std::vector<std::string> verifyDifferences;
            if (options.verify) {
                auto differences = hosts::session::resultDifferences(*recording->results, replayed);
                if (std::string other = hosts::session::otherVersion(recording->start);
                    !other.empty() && !differences.empty())
                    std::fprintf(stderr, "plumpedal-headless: %s was %s\n", replayName.c_str(), other.c_str());
                for (const auto& d : differences)
                    std::fprintf(stderr, "plumpedal-headless: the replay of %s differs: %s\n", replayName.c_str(),
                                 d.c_str());
                exitCode = differences.empty() ? status::Ok : status::Differs;
                if (differences.empty())
                    std::fprintf(stderr, "plumpedal-headless: %s replayed exactly\n", replayName.c_str());
                if (watch) verifyDifferences = differences;
            }
            if (options.video) host.keepVideo(exitCode == status::Ok);
            if (watch) {
                watch->look(host.retracesBegun());
                hosts::session::writeReport(*options.result, {found, outcome.programExit, host.retracesBegun(),
                                                              watch->games(), options.verify, verifyDifferences});
            }
        };
        hosts::session::runSession(host, config, shell::programMain, steps);
    } catch (const hosts::session::OutputError& e) {
        // A write the signal broke off is said by the signal.
        if (!hosts::session::stopSignalHeard()) std::fprintf(stderr, "plumpedal-headless: %s\n", e.message.c_str());
        return status::Usage;
    } catch (const hosts::session::StopSignalled&) {}
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (hosts::headless::takeHelpOrVersion(argc, argv)) return status::Ok;
    // SIGHUP, SIGINT and SIGTERM drop the run: nothing half made is left,
    // and the program ends by the signal. One a shell set aside for a job
    // in the background stays so.
    hosts::session::catchStopSignals(true);
    int exitCode = run(argc, argv);
    if (hosts::session::stopSignalHeard()) hosts::session::endByStopSignal();
    return exitCode;
}
