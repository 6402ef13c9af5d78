#include "hosts/window/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "hosts/session/file_copy.h"
#include "hosts/session/output_check.h"
#include "hosts/window/messages.h"

namespace hosts::window {

namespace fs = std::filesystem;

namespace {

// A folder the game cannot write in would lose every hi-score at the end of
// the first game: made if missing, then tried with a file of its own.
bool usableFolder(const fs::path& dir, std::string& why) {
    std::error_code made, ec;
    fs::create_directories(dir, made);
    if (!fs::is_directory(dir, ec)) {
        why = made ? made.message() : "not a directory";
        return false;
    }
    if (int error = session::writeProbe(dir / ".plumpedal")) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

// One data file into the player's folder: made new beside its place and
// renamed over it, so a copy cut short is never taken for the file.
bool copyDataFile(const fs::path& from, const fs::path& to, std::string& why) {
    session::CopyResult copy = session::copyFile(from, to, true);
    if (!copy) why = copy.error ? std::strerror(copy.error) : "not a file";
    return bool(copy);
}

// The data files the build or the installation made, copied into the
// player's folder when missing or older there. The hi-score file is never
// touched, and neither is anything the player put in a data file's place
// that is not a plain file (a link to a module of their own, say).
bool refreshDataFiles(const fs::path& to, std::string& why) {
    std::error_code ec;
    // Installed: share/plumpedal beside the bin folder the program is in.
    fs::path installed = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "share/plumpedal";
    for (const fs::path& from : {installed, fs::path(PLUMPEDAL_BUILD_DATA)}) {
        if (!fs::is_directory(from, ec)) continue;
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            fs::path target = to / entry.path().filename();
            auto status = fs::symlink_status(target, ec);
            if (fs::exists(status) && !fs::is_regular_file(status)) continue;
            if (fs::exists(status) && fs::last_write_time(target, ec) >= entry.last_write_time(ec)) continue;
            if (!copyDataFile(entry.path(), target, why)) {
                why = "cannot copy " + entry.path().filename().string() + " there: " + why;
                return false;
            }
        }
        return true;
    }
    return true;
}

}  // namespace

fs::path homeDirectory() {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        // Started without an environment (a service, `env -i`), or with a
        // HOME that is no place (relative, as a relative XDG folder is
        // passed over): the password database still knows the home, and
        // the current folder is no home.
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir && *user->pw_dir == '/' ? user->pw_dir : nullptr;
    }
    return home ? fs::path(home) : fs::path();
}

fs::path userDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "plumpedal";
    fs::path home = homeDirectory();
    return home.empty() ? home : home / ".local/share/plumpedal";
}

bool prepareUserDataFolder(fs::path& folder, std::string& why) {
    folder = userDataDirectory();
    if (folder.empty()) {
        why = "neither HOME nor XDG_DATA_HOME is set, and the user has no home";
        return false;
    }
    if (usableFolder(folder, why) && refreshDataFiles(folder, why)) return true;
    why = quotePath(folder.string()) + ": " + why;
    return false;
}

}  // namespace hosts::window
