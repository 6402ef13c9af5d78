// The game in a browser page. The page (page.js) starts it once the player
// has clicked or pressed a key, with the game's data files in /plumpedal
// and the hi-score file put back there from the browser's storage.
//
// Or it shows a recording (viewer.js):
//   plumpedal --play FILE --name NAME [--at TIME] [--speed X] [--paused]
// FILE in the page's memory, NAME what the player calls it. It plays in a
// folder of its own with the recording's own table and the game's data
// files as shipped, never the player's table.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/exit_status.h"
#include "hosts/session/input_file.h"
#include "hosts/session/kept_name.h"
#include "hosts/session/prologue.h"
#include "hosts/session/recording.h"
#include "hosts/session/recording_reader.h"
#include "hosts/session/run_watch.h"
#include "hosts/session/script.h"
#include "hosts/session/session.h"
#include "hosts/session/session_folder.h"
#include "hosts/viewer/viewer_controls.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_page.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kGameFolder = "/plumpedal";
// The game's data files as shipped: the page's folder without the
// player's table.
constexpr const char* kShippedFolder = "/shipped";

struct Watch {
    std::string file, name;
    hosts::viewer::ViewerStart start;
};

// What the page asks of a watch; the reason in words when it cannot be.
std::string watchArguments(int argc, char** argv, Watch& watch) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc && arg != "--paused") return "the page asked for " + hosts::session::quotedText(arg);
        if (arg == "--play") {
            watch.file = argv[++i];
        } else if (arg == "--name") {
            watch.name = argv[++i];
        } else if (arg == "--speed") {
            auto speed = hosts::viewer::parseSpeed(argv[++i]);
            if (!speed)
                return "the speed " + hosts::session::quotedText(argv[i]) + " is none of 1/4, 1/2, 1, 2, 4, 8 or max";
            watch.start.speed = *speed;
        } else if (arg == "--at") {
            auto at = hosts::viewer::parseViewerTime(argv[++i]);
            if (!at)
                return "the time " + hosts::session::quotedText(argv[i]) +
                       " is neither [M:]S[.s] nor rN for retrace N (up to 1,000 hours)";
            watch.start.at = *at;
        } else if (arg == "--paused") {
            watch.start.paused = true;
        } else {
            return "the page asked for " + hosts::session::quotedText(arg);
        }
    }
    if (watch.name.empty()) watch.name = watch.file;
    return {};
}

void makeShippedFolder() {
    std::error_code ec;
    if (fs::is_directory(kShippedFolder, ec)) return;
    fs::create_directory(kShippedFolder, ec);
    for (const auto& entry : fs::directory_iterator(kGameFolder, ec)) {
        std::string name = entry.path().filename().string();
        if (::strcasecmp(name.c_str(), "Snurrbas.hi") == 0 || !entry.is_regular_file(ec)) continue;
        fs::create_symlink(entry.path(), fs::path(kShippedFolder) / name, ec);
    }
}

// The time of day the program starts at: the online table's, or as DOS would give it.
std::uint32_t clockNow() {
    std::time_t wall = std::time(nullptr);
    if (int table = plumpedal_page_start_clock(); table >= 0 && table < 24 * 3600)
        return static_cast<std::uint32_t>(table);
    if (std::tm local{}; localtime_r(&wall, &local))
        return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return 12 * 3600;
}

std::optional<int> playGame() {
    platform::MachineConfig config;
    config.workingDirectory = kGameFolder;
    config.clockSeconds = clockNow();
    std::optional<int> exitCode;
    try {
        hosts::web::WebHost host;
        std::optional<hosts::session::RunWatch> games;
        hosts::session::SessionSteps steps;
        steps.started = [&] {
            host.startClock(
                hosts::session::startOfSession(config.clockSeconds, config.heapBytes, config.soundCardBase != 0));
            games.emplace(kGameFolder);
            host.onRetrace = [&](std::uint64_t n) { games->look(n); };
            return true;
        };
        steps.finished = [&](const hosts::session::Outcome& outcome) {
            exitCode = outcome.programExit;
            host.finishSession(exitCode);
            games->look(~std::uint64_t{0} >> 1);
            // Every session is kept, named by its date and best result.
            plumpedal_page_keep_session(hosts::session::keptName(std::time(nullptr), games->games()).c_str());
        };
        hosts::session::runSession(host, config, shell::programMain, steps);
    } catch (const hosts::session::OutputError& e) {
        std::fprintf(stderr, "plumpedal: %s\n", e.message.c_str());
        exitCode = hosts::session::exit_status::Software;
    }
    return exitCode;
}

// Said in words on the page, as the headless host words it.
void refuse(const std::vector<std::string>& why) {
    std::string text;
    for (const std::string& line : why) text += (text.empty() ? "" : "\n") + line;
    plumpedal_page_watch_refused(text.c_str());
}

// The page has no exit status to give: only the words.
void refuse(const std::vector<hosts::session::Refusal>& refusals) {
    std::vector<std::string> why;
    for (const auto& r : refusals) why.push_back(r.message);
    refuse(why);
}

// A seek back found the recording's files no longer as they were.
struct Refused {
    std::vector<hosts::session::Refusal> refusals;
};

// False when it cannot be watched (the page has been told why).
bool watchRecording(const Watch& watch, std::optional<int>& exitCode) {
    hosts::session::Recording recording;
    std::string quoted = hosts::session::quotedText(watch.name);
    std::ifstream in;
    if (std::string why = hosts::session::openInput(watch.file, in); !why.empty()) {
        refuse({"cannot read recording " + quoted + ": " + why});
        return false;
    }
    try {
        recording = hosts::session::parseRecording(in, quoted);
        if (in.bad()) throw hosts::session::RecordingError{"cannot read recording " + quoted};
    } catch (const hosts::session::RecordingError& e) {
        // The player first, in words; then the line at fault, as the
        // headless host says it.
        refuse({quoted + " is not a recording this game can play: it is damaged, or it is another kind of file.",
                "(" + e.message + ")"});
        return false;
    }
    makeShippedFolder();
    hosts::session::ReplayPlan replay =
        hosts::session::prepareReplay(recording, {{kShippedFolder}}, "cannot replay " + quoted);
    if (!replay.refusals.empty()) {
        refuse(replay.refusals);
        return false;
    }
    try {
        hosts::web::WebHost host(&recording, watch.start);
        hosts::session::SessionSteps steps;
        steps.started = [&] {
            host.startClock(recording.start);
            return true;
        };
        steps.finished = [&](const hosts::session::Outcome& outcome) {
            exitCode = outcome.programExit;
            host.finishSession(exitCode);
        };
        // The program from its start again for every seek back; at the
        // recording's end its last screen stays until the player stops.
        auto program = [&] {
            hosts::viewer::playWithSeeks(
                [&](std::uint64_t at) {
                    host.restart(at);
                    if (auto refused = replay.again(); !refused.empty()) throw Refused{refused};
                    platform::powerOn(replay.config);
                },
                [&] {
                    std::optional<platform::dos::ProgramExit> exit;
                    try {
                        shell::programMain();
                    } catch (const platform::dos::ProgramExit& e) {
                        exit = e;
                    } catch (const hosts::web::RecordingEnded&) {}
                    if (!host.holdAtEnd() && exit) throw *exit;
                });
        };
        hosts::session::runSession(host, replay.config, program, steps);
    } catch (const hosts::session::OutputError& e) {
        refuse({e.message});
        return false;
    } catch (const Refused& e) {
        refuse(e.refusals);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> exitCode;
    if (argc > 1) {
        Watch watch;
        if (std::string why = watchArguments(argc, argv, watch); !why.empty()) {
            refuse({why});
            return hosts::session::exit_status::Ok;
        }
        if (!watchRecording(watch, exitCode)) return hosts::session::exit_status::Ok;
    } else {
        exitCode = playGame();
    }
    plumpedal_page_session_over(exitCode.value_or(-1));
    return hosts::session::exit_status::Ok;  // the page has been told how the session ended
}
