// plumpedal: the game in a window, with sound.
//   plumpedal [--data DIR] [--fullscreen | --window] [--nosound]
//             [--record FILE | --play FILE] [--wav FILE]
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/cp865.h"
#include "platform/dos.h"
#include "platform/host/headless/recording.h"
#include "platform/host/sdl/sdl_host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: plumpedal [--data DIR] [--fullscreen | --window] [--nosound]\n"
    "                 [--record FILE | --play FILE] [--wav FILE]\n"
    "       (for tests: --quit-after SECONDS, as if the window were closed then)\n";

// The player's own folder for the hi-score file and the game's data.
fs::path userDataDirectory() {
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is tried next. With
    // neither usable, the files go in the current folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "plumpedal";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/plumpedal";
    return fs::current_path();
}

// The data files the build or the installation made, copied into the
// player's folder when missing or older there. The hi-score file is never
// touched.
void refreshDataFiles(const fs::path& to) {
    // Errors in here are collected and dropped: a file that cannot be copied does not keep the
    // game from starting.
    std::error_code ec;
    fs::create_directories(to, ec);
    // Installed: share/plumpedal beside the bin folder the program is in.
    fs::path installed = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "share/plumpedal";
    // The first of the two folders that exists is the only source; the return after its loop means
    // an installed copy hides the build's, and the two are never mixed.
    for (const fs::path& from : {installed, fs::path(PLUMPEDAL_BUILD_DATA)}) {
        if (!fs::is_directory(from, ec)) continue;
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            fs::path target = to / entry.path().filename();
            // A missing target is copied without asking for its time. Equal times count as up to
            // date, and a copy gets a new time of its own, so the next start normally leaves it
            // alone.
            if (!fs::exists(target, ec) || fs::last_write_time(target, ec) < entry.last_write_time(ec))
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
        }
        return;
    }
}

// The text screen the program left, on the terminal too, as DOS left it.
void printTextScreen() {
    const auto& v = platform::vga::vgaState;
    // Graphics modes have no text to give, and output sent to a file or pipe gets none of the
    // screen.
    if (v.mode != platform::vga::kTextMode || !isatty(STDOUT_FILENO)) return;
    // Finds the last row with anything on it, so that blank rows below are not printed. Characters
    // are at the even offsets, two bytes a cell: row 2, column 5 is at (2 * 80 + 5) * 2 = 330. An
    // entirely blank screen leaves 0 and prints one empty line.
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
    sdlhost::Settings settings;
    std::string data, play;
    // An option that needs a value but stands last fails its i + 1 < argc test and ends up in the
    // unknown option branch. When an option is repeated, the later one wins.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (arg == "--fullscreen") {
            settings.fullscreen = true;
        } else if (arg == "--window") {
            settings.fullscreen = false;
        } else if (arg == "--nosound") {
            settings.sound = false;
        } else if (arg == "--record" && i + 1 < argc) {
            settings.record = argv[++i];
        } else if (arg == "--play" && i + 1 < argc) {
            play = argv[++i];
        } else if (arg == "--wav" && i + 1 < argc) {
            settings.wav = argv[++i];
        } else if (arg == "--quit-after" && i + 1 < argc) {
            // Text that is not a number gives 0, which means never.
            settings.quitAfter = std::atof(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "plumpedal: unknown option \"%s\"\n%s", arg.c_str(), kUsage);
            return 64;
        }
    }
    // Only the player's own folder is created and refreshed. A folder named with --data is used as
    // it is and has to exist already.
    if (data.empty()) {
        settings.workingDirectory = userDataDirectory();
        refreshDataFiles(settings.workingDirectory);
    } else {
        settings.workingDirectory = data;
        if (!fs::is_directory(settings.workingDirectory)) {
            std::fprintf(stderr, "plumpedal: --data: \"%s\" is not a directory\n", data.c_str());
            return 64;
        }
    }

    if (settings.record && !play.empty()) {
        std::fprintf(stderr, "plumpedal: --record and --play do not go together\n%s", kUsage);
        return 64;
    }
    platform::MachineConfig config;
    config.workingDirectory = settings.workingDirectory;
    // The time of day the program starts at, as DOS would give it.
    std::time_t wall = std::time(nullptr);
    // Seconds since midnight: 13:05:09 gives 46800 + 300 + 9 = 47109. If the conversion fails, the
    // configuration keeps its default.
    if (std::tm local{}; localtime_r(&wall, &local))
        config.clockSeconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    if (!play.empty()) {
        try {
            settings.play = headless::loadRecording(play);
        } catch (const headless::RecordingError& e) {
            std::fprintf(stderr, "plumpedal: %s\n", e.message.c_str());
            return 64;
        }
        // The recording's clock, heap and card replace the values of this run, and must do so
        // before powerOn() takes the configuration.
        config.clockSeconds = settings.play->start.clockSeconds;
        config.heapBytes = settings.play->start.heapBytes;
        config.soundCardBase = settings.play->start.card ? 0x220 : 0;
    }

    int exitCode = 0;
    try {
        // The host lives only inside this try block, so the ways out of it that return or fall
        // through unset the platform's pointer first.
        sdlhost::SdlHost host(settings);
        platform::setHost(&host);
        platform::powerOn(config);
        headless::Start start = headless::startOfSession(config.clockSeconds, config.heapBytes, config.soundCardBase != 0);
        if (settings.play) {
            auto differences = headless::startDifferences(settings.play->start, start);
            // Every difference is printed before giving up, so the user sees them all in one run.
            for (const auto& d : differences) std::fprintf(stderr, "plumpedal: cannot play \"%s\": %s\n", play.c_str(), d.c_str());
            if (!differences.empty()) {
                platform::setHost(nullptr);
                return 65;
            }
        }
        // Comes after the comparison, so a recording that does not fit is turned down before the
        // session's clock starts.
        host.startClock(start);
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            // The program's end arrives as an exception that carries its DOS exit code, which
            // becomes this process's own.
            exitCode = e.code;
            if (!e.message.empty()) std::fprintf(stderr, "%s\n", e.message.c_str());
            platform::dos::closeAllFiles();
            host.finishSession(e.code);
            // Printed before the wait for a key, so the terminal has the text while the window
            // still shows it.
            printTextScreen();
            host.holdLastScreen();
        } catch (const sdlhost::WindowClosed&) {
            platform::dos::closeAllFiles();
            // Closing the window gives no exit code of the program's: the session is finished
            // without one, and the process returns 0.
            host.finishSession(std::nullopt);
        }
        platform::setHost(nullptr);
    } catch (const headless::OutputError& e) {
        // An output that cannot be written ends with 64, the same code as a bad command line.
        std::fprintf(stderr, "plumpedal: %s\n", e.message.c_str());
        return 64;
    } catch (const std::exception& e) {
        // No window to be had: 69 (EX_UNAVAILABLE), apart from the game's own 1.
        std::fprintf(stderr, "plumpedal: %s\n", e.what());
        return 69;
    }
    return exitCode;
}
