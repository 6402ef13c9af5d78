// plumpedal: the game in a window, with sound.
//   plumpedal [--data DIR] [--fullscreen | --window] [--nosound]
//             [--record FILE | --play FILE [--speed X] [--at TIME] [--paused]] [--wav FILE]
//             [--table URL [--table-name NAME]] [--ghost FILE]
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "hosts/session/exit_status.h"
#include "hosts/session/option_table.h"
#include "hosts/session/output_check.h"
#include "hosts/session/prologue.h"
#include "hosts/session/recording.h"
#include "hosts/session/recording_reader.h"
#include "hosts/session/session.h"
#include "hosts/session/session_files.h"
#include "hosts/session/session_folder.h"
#include "hosts/table/table_client.h"
#include "hosts/window/data_folder.h"
#include "hosts/window/ghost_file.h"
#include "hosts/window/kept_runs.h"
#include "hosts/window/keymap.h"
#include "hosts/window/messages.h"
#include "hosts/window/sdl_host.h"
#include "hosts/window/settings.h"
#include "hosts/window/settings_file.h"
#include "hosts/window/table_play.h"
#include "platform/cp865.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "shell/program.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
namespace status = hosts::session::exit_status;
using hosts::window::homeDirectory;
using hosts::window::prepareUserDataFolder;
using hosts::window::quote;
using hosts::window::quotePath;
using hosts::window::say;
using hosts::window::userDataDirectory;

// A seek back found the recording's files no longer as they were.
struct DataChanged {
    std::vector<hosts::session::Refusal> refusals;
};

const char* const kUsage =
    "usage: plumpedal [--data DIR] [--fullscreen | --window] [--scale sharp|square|stretch]\n"
    "                 [--volume 0..100] [--nosound]\n"
    "                 [--record FILE | --play FILE [--speed 1/4..8|max] [--at TIME] [--paused]] [--wav FILE]\n"
    "                 [--table URL [--daily]] [--table-name NAME] [--ghost FILE]\n"
    "       (TIME: [M:]S[.s], or rN for retrace N)\n"
    "       (FILE: a ghost to race, or to show beside the recording played: a recording of a run\n"
    "        of the same start, or its ghost from plumpedal-headless --ghost; G hides and shows it)\n"
    "       (URL: the online table to play for, http://127.0.0.1:PORT on this computer or https://...;\n"
    "        NAME: the name the table lists the runs under, 1 to 24 characters;\n"
    "        or table = URL and table-name = NAME in settings.ini. The game plays from the table's\n"
    "        clock and the default hi-score table, and a session that reached the hi-score screen\n"
    "        is offered to the table at its end: Y submits it, and the note shows the verdict;\n"
    "        --daily plays the day's challenge, the same start for everyone that UTC day)\n"
    "       (for tests: --quit-after SECONDS, as if the window were closed then;\n"
    "        and for tests: --last-picture FILE.png, the picture shown last)\n";

// The player's settings as the window takes them. A key name SDL does not
// know is named once; the rest of its line holds.
void applySettings(hosts::window::SettingsFile& file, hosts::window::Settings& settings) {
    const hosts::window::PlayerSettings& player = file.player;
    settings.fullscreen = player.fullscreen;
    settings.scale = player.scale;
    settings.volume = player.volume;
    settings.pauseOnFocusLoss = player.pauseOnFocusLoss;
    // The game's keys as SDL knows them.
    static constexpr SDL_Scancode kGameKeys[] = {SDL_SCANCODE_LEFT,  SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP,
                                                 SDL_SCANCODE_DOWN,  SDL_SCANCODE_LCTRL, SDL_SCANCODE_RETURN,
                                                 SDL_SCANCODE_ESCAPE};
    for (std::size_t k = 0; k < player.keys.size(); ++k) {
        bool known = false, unknown = false;
        for (const std::string& name : player.keys[k]) {
            int from = hosts::window::scancodeByName(name);
            if (from == SDL_SCANCODE_UNKNOWN) {
                unknown = true;
                file.warnings.emplace_back(player.keyLines[k],
                                           quotePath(file.path.string()) + ":" + std::to_string(player.keyLines[k]) +
                                               ": no key named " + quote(name) + "; the rest of the line holds");
                continue;
            }
            settings.bindings.emplace_back(from, kGameKeys[k]);
            known = true;
        }
        // A name it knows still holds: the line is ignored only in part.
        if (known && unknown) file.partLines.push_back(player.keyLines[k]);
    }
}

// The window's outputs (--record, --wav) against what it reads: the
// recording shown, the settings file, and any file in the data folder (the
// hi-score file is the game's even before its first game has made it).
void checkOutputs(const hosts::window::Settings& settings, const fs::path& play, const fs::path& settingsPath) {
    std::vector<hosts::session::RunOutput> outputs;
    if (settings.record) outputs.emplace_back(*settings.record, "--record");
    if (settings.wav) outputs.emplace_back(*settings.wav, "--wav");
    std::vector<hosts::session::RunInput> inputs{{play, "the recording shown (--play)"},
                                                 {settingsPath, "the settings file"}};
    if (const fs::path& data = settings.workingDirectory; !data.empty()) {
        const std::string game = "one of the game's files in its data folder";
        inputs.push_back({data, game, false, true});
        for (const char* name : hosts::session::kSessionFiles) inputs.push_back({data / name, game, true});
    }
    hosts::session::checkFiles(outputs, inputs);
}

// The text screen the program left, on the terminal too, as DOS left it.
void printTextScreen() {
    const auto& v = platform::vga::vgaState;
    if (v.mode != platform::vga::kTextMode || !isatty(STDOUT_FILENO)) return;
    int last = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (v.text[(r * 80 + c) * 2] != ' ') last = r;
    for (int r = 0; r <= last; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(v.text[(r * 80 + c) * 2]));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        std::printf("%s\n", platform::cp865ToUtf8(row).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    hosts::window::Settings settings;
    // The settings file first: what the command line says overrides it.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    fs::path settingsPath = configHome && *configHome == '/' ? hosts::window::settingsFile({})
                            : homeDirectory().empty()        ? fs::path()
                                                             : hosts::window::settingsFile(homeDirectory());
    std::string data, play;
    std::optional<std::string> table, tableName, ghostFile;
    bool daily = false;
    // A refusal said alone, without the usage after it.
    struct Refused {
        std::string message;
    };
    auto text = [](std::string& into) { return [&into](std::string_view v) { into = std::string(v); }; };
    auto path = [](std::optional<fs::path>& into) { return [&into](std::string_view v) { into = std::string(v); }; };
    auto set = [](bool& flag, bool to) { return [&flag, to](std::string_view) { flag = to; }; };
    auto usageRefusal = [](std::string message) { throw hosts::session::UsageError{std::move(message)}; };
    hosts::session::OptionTable options;
    options.usage = kUsage;
    options.version = "plumpedal " PLUMPEDAL_VERSION;
    options.shortHelp = true;
    options.rows = {
        {"--data", "DIR", "the folder to play in (default: the player's own)", text(data)},
        {"--fullscreen", "", "play on the whole screen", set(settings.fullscreen, true)},
        {"--window", "", "play in a window", set(settings.fullscreen, false)},
        {"--nosound", "", "play without sound", set(settings.sound, false)},
        {"--volume", "0..100", "the sound's volume",
         [&](std::string_view v) {
             int volume = -1;
             auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), volume);
             if (ec != std::errc{} || end != v.data() + v.size() || volume < 0 || volume > 100)
                 usageRefusal("--volume is a whole number from 0 to 100, not " + quote(v));
             settings.volume = volume;
         }},
        {"--scale", "sharp|square|stretch", "how the picture is enlarged",
         [&](std::string_view v) {
             auto mode = hosts::window::scaleByName(std::string(v));
             if (!mode) usageRefusal("--scale is sharp, square or stretch, not " + quote(v));
             settings.scale = *mode;
         }},
        {"--record", "FILE", "write the session as a recording", path(settings.record)},
        {"--play", "FILE", "watch a recording", text(play)},
        {"--speed", "1/4..8|max", "the recording's speed",
         [&](std::string_view v) {
             auto speed = hosts::window::parseSpeed(v);
             if (!speed) usageRefusal("--speed is 1/4, 1/2, 1, 2, 4, 8 or max");
             settings.viewer.speed = *speed;
         }},
        {"--at", "TIME", "where in the recording to start",
         [&](std::string_view v) {
             auto at = hosts::window::parseViewerTime(v);
             if (!at) usageRefusal("--at is a time as [M:]S[.s] or rN for retrace N");
             settings.viewer.at = *at;
         }},
        {"--paused", "", "start the recording paused", set(settings.viewer.paused, true)},
        {"--table", "URL", "the online table to play for",
         [&](std::string_view v) {
             if (auto why = hosts::table::urlRefusal(v)) throw Refused{"--table: " + *why};
             table = std::string(v);
         }},
        {"--daily", "", "play the day's challenge, the same start for everyone that UTC day", set(daily, true)},
        {"--table-name", "NAME", "the name the table lists the runs under",
         [&](std::string_view v) {
             if (auto why = hosts::table::nameRefusal(v)) throw Refused{"--table-name: " + *why + ", not " + quote(v)};
             tableName = std::string(v);
         }},
        {"--ghost", "FILE", "race a ghost: a recording's, or one plumpedal-headless --ghost wrote",
         [&](std::string_view v) { ghostFile = std::string(v); }},
        {"--last-picture", "FILE.png", "for tests: write the picture shown last", path(settings.lastPicture)},
        {"--wav", "FILE", "write the session's sound as a WAV", path(settings.wav)},
        {"--quit-after", "SECONDS", "for tests: end as if the window were closed then",
         [&](std::string_view v) { settings.quitAfter = std::atof(std::string(v).c_str()); }},
    };
    // An option without its value is none the window knows.
    options.missing = [](std::string_view option) { return "unknown option " + quote(option); };
    options.unknown = options.missing;
    // Asked for the usage or the version, the settings are not read (nor their faults said).
    bool asksHelp = false;
    for (int i = 1; i < argc; ++i) asksHelp |= options.ends(argv[i]);
    hosts::window::SettingsFile settingsFile;
    if (!asksHelp) settingsFile = hosts::window::readSettingsFile(settingsPath);
    applySettings(settingsFile, settings);
    try {
        if (options.parse(argc, argv).ended) return status::Ok;
    } catch (const hosts::session::UsageError& e) {
        say(e.message);
        std::fputs(kUsage, stderr);
        return status::Usage;
    } catch (const Refused& e) {
        say(e.message);
        return status::Usage;
    }
    if (!play.empty()) {
        // Watching writes nothing: the folder is only where the files are found.
        settings.workingDirectory = data.empty() ? userDataDirectory() : fs::path(data);
    } else if (data.empty()) {
        // No folder to keep the hi-scores in.
        if (std::string why; !prepareUserDataFolder(settings.workingDirectory, why)) {
            say("no data folder to play in (" + why + "); try --data DIR");
            return status::CantCreate;
        }
    } else {
        settings.workingDirectory = data;
        if (!fs::is_directory(settings.workingDirectory)) {
            say("--data: " + quote(data) + " is not a directory");
            return status::Usage;
        }
    }

    // Said on the terminal, noted in the file (not while watching: that
    // writes nothing), and shown on the window: a player who starts the game
    // from a menu sees no terminal.
    if (auto ignored = hosts::window::sayWarnings(settingsFile, play.empty()); ignored.total() > 0)
        settings.startNote = hosts::window::ignoredNote(ignored);

    if (settings.record && !play.empty()) {
        say("--record and --play do not go together");
        std::fputs(kUsage, stderr);
        return status::Usage;
    }
    // Refused before the window opens, in one line: a session is never played
    // to its end for an output it could not keep.
    try {
        checkOutputs(settings, play, settingsPath);
    } catch (const hosts::session::UsageError& e) {
        say(e.message);
        return status::Usage;
    }
    if (!play.empty() && (table || tableName || daily)) {
        std::fprintf(stderr, "plumpedal: --table, --table-name and --daily do not go with --play\n%s", kUsage);
        return status::Usage;
    }
    // The command line's table (or the settings file's) for this run.
    std::string tableUrl = table.value_or(settingsFile.player.table);
    std::string tableAs = tableName.value_or(settingsFile.player.tableName);
    if (daily && tableUrl.empty()) {
        std::fprintf(stderr, "plumpedal: --daily goes with an online table (--table URL, or table = in %s)\n%s",
                     settingsPath.filename().c_str(), kUsage);
        return status::Usage;
    }
    if (play.empty() &&
        (settings.viewer.at || settings.viewer.paused || settings.viewer.speed != hosts::window::kNormalSpeed)) {
        std::fprintf(stderr, "plumpedal: --speed, --at and --paused go with --play\n%s", kUsage);
        return status::Usage;
    }
    platform::MachineConfig config;
    config.workingDirectory = settings.workingDirectory;
    // The time of day the program starts at, as DOS would give it.
    std::time_t wall = std::time(nullptr);
    if (std::tm local{}; localtime_r(&wall, &local))
        config.clockSeconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    if (!play.empty()) {
        try {
            settings.play = hosts::session::loadRecording(play);
        } catch (const hosts::session::RecordingError& e) {
            say(e.message);
            return status::Usage;
        }
    }

    // The ghost is had before the window opens: a recording is played for it.
    std::optional<hosts::window::GhostFile> ghost;
    if (ghostFile) {
        std::string why;
        ghost = hosts::window::loadGhostFile(*ghostFile, settings.workingDirectory, why);
        if (!ghost) {
            say(why);
            return status::Usage;
        }
    }

    int exitCode = status::Ok;
    hosts::window::catchStopSignals();
    hosts::session::removeAbandonedSessionFolders();
    try {
        // A recording is shown in a folder of its own, made again for each seek back.
        const std::vector<fs::path> sources = hosts::session::dataSources(settings.workingDirectory);
        std::optional<hosts::session::ReplayPlan> replay;
        if (settings.play) {
            replay = hosts::session::prepareReplay(*settings.play, {sources}, "cannot play " + quote(play));
            for (const auto& r : replay->refusals) say(r.message);
            if (!replay->refusals.empty()) return replay->refusals.front().status;
            config = replay->config;
            settings.workingDirectory = config.workingDirectory;
            // Nothing is unwound when the display goes: the folder is removed first.
            hosts::window::onDisplayLost = [folder = config.workingDirectory] {
                std::error_code ec;
                fs::remove_all(folder, ec);
            };
        }
        // The online table's challenge is asked for while the window opens.
        std::optional<hosts::window::TablePlay> online;
        if (!tableUrl.empty() && !settings.play) online.emplace(tableUrl, tableAs, settingsPath, daily);
        hosts::window::SdlHost host(settings);
        if (ghost) host.raceGhost(ghost->bytes, ghost->whose);
        // A game for the online table plays as its verifiers replay it: from
        // its clock, with the default heap and the default table, in a folder
        // of its own (the player's Snurrbas.hi is left as it is).
        std::optional<hosts::session::SessionFolder> onlineFolder;
        if (online && online->challenge()) {
            onlineFolder.emplace();
            hosts::session::Start fresh;
            fresh.clockSeconds = online->challenge()->clockSeconds;
            fresh.heapBytes = platform::dos::kDefaultHeapSize;
            fresh.tableGiven = true;  // and none: the game makes its default table
            for (const auto& d : onlineFolder->fill(fresh, sources)) say("cannot play for the online table: " + d);
            config = hosts::session::machineFor(fresh);
            config.workingDirectory = onlineFolder->path();
        }
        if (online && !online->challenge()) {
            std::string words = online->startNote();
            std::replace(words.begin(), words.end(), '\n', ' ');
            say(words);
        }
        if (online)
            host.showNote(platform::utf8ToCp865(online->startNote() +
                                                (settings.startNote.empty() ? "" : "\n" + settings.startNote)),
                          8);
        hosts::session::SessionSteps steps;
        std::optional<hosts::window::KeptRuns> kept;
        steps.started = [&] {
            hosts::session::Start start =
                hosts::session::startOfSession(config.clockSeconds, config.heapBytes, config.soundCardBase != 0);
            if (!settings.play) {
                kept.emplace(settings.workingDirectory, config.workingDirectory, onlineFolder.has_value());
                // The day's best run joins the race once its ghost has come
                // (fetched beside the game), unless a ghost was named.
                bool raced = ghost.has_value() || !online;
                host.onRetrace = [&, raced](std::uint64_t n) mutable {
                    kept->look(n);
                    if (raced) return;
                    std::optional<hosts::window::TablePlay::Race> race = online->race();
                    if (!race) return;
                    raced = true;
                    if (std::string why = host.raceGhost(race->ghost, race->whose); !why.empty())
                        say("no ghost to race: the day's best run's " + why);
                    else
                        say("racing the day's best run, " + race->whose + "'s");
                };
            }
            host.startClock(start);
            return true;
        };
        steps.finished = [&](const hosts::session::Outcome& outcome) {
            host.finishSession(outcome.programExit);
            if (outcome.programExit) {
                exitCode = *outcome.programExit;
                printTextScreen();
                if (onlineFolder) {
                    // The session made its table once a game reached the hi-score screen.
                    std::error_code ec;
                    online->sessionEnded(host.recording(), fs::exists(onlineFolder->path() / "Snurrbas.hi", ec));
                    host.holdLastScreen([&] { return online->note(); },
                                        [&](SDL_Scancode key) { return online->key(key); });
                } else {
                    host.holdLastScreen();
                }
            }
            if (kept) kept->keep(host.recording(), std::time(nullptr));
            if (settings.play) return;  // watching writes nothing
            // What the player changed in the window is remembered; what the
            // command line said for this run alone is not.
            hosts::window::PlayerSettings now = settingsFile.player;
            now.scale = host.scale();
            now.volume = host.volume();
            now.fullscreen = host.fullscreen();
            hosts::window::saveSettingsChanges(
                settingsFile, now,
                {now.fullscreen != settings.fullscreen, now.scale != settings.scale, now.volume != settings.volume});
        };
        // A recording shown may be sought back: the machine starts again in a fresh folder.
        auto program = [&] {
            hosts::window::playWithSeeks(
                host,
                [&] {
                    // The data folder may have changed since the watch began.
                    if (auto refused = replay->again(); !refused.empty()) throw DataChanged{refused};
                    platform::powerOn(config);
                },
                shell::programMain);
        };
        hosts::session::runSession(host, config, program, steps);
    } catch (const hosts::session::OutputError& e) {
        say(e.message);
        return status::Usage;
    } catch (const DataChanged& e) {
        for (const auto& r : e.refusals) say(r.message);
        return e.refusals.front().status;
    } catch (const std::exception& e) {
        // No window to be had, apart from the game's own 1.
        say(e.what());
        return status::Unavailable;
    } catch (...) {
        // Nothing else is meant to come this far; if it does, the viewer's
        // own folder is still removed on the way out.
        say("stopped by an error the window does not know");
        return status::Software;
    }
    return exitCode;
}
