#include "hosts/window/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "hosts/window/messages.h"
#include "platform/dos.h"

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
    fs::path probe;
    int fd = platform::dos::createTemporary(dir / ".plumpedal", 0600, probe);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// One data file into the player's folder: made new beside its place and
// renamed over it, so a copy cut short is never taken for the file.
bool copyDataFile(const fs::path& from, const fs::path& to, std::string& why) {
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = in < 0 ? std::strerror(errno) : "not a file";
        if (in >= 0) ::close(in);
        return false;
    }
    fs::path temporary;
    int out = platform::dos::createTemporary(to, 0644, temporary);
    bool ok = out >= 0;
    char buffer[65536];
    for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0 && ::write(out, buffer, static_cast<std::size_t>(n)) == n;
    }
    int saved = errno;
    ::close(in);
    if (out >= 0 && !ok) {
        ::close(out);
        ::unlink(temporary.c_str());
    }
    if (ok) {
        ok = platform::dos::commitTemporary(out, temporary, to);
        saved = errno;
    }
    if (!ok) why = std::strerror(saved);
    return ok;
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
    why = quote(folder.string()) + ": " + why;
    return false;
}

}  // namespace hosts::window
