/*
 * Turns the file named into ghost bytes held in memory, by one of two paths. Bytes that look like
 * a ghost are parsed as a check and handed back unchanged. Anything else must load as a recording,
 * which a child process then replays, leaving its ghost in a temporary folder. The same bounded
 * reader takes in the file named, the child's ghost and its error text. A refusal returns nothing
 * and leaves its reason in `why`.
 */
#include "hosts/window/ghost_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hosts/session/ghost_path.h"
#include "hosts/session/input_file.h"
#include "hosts/session/recording.h"
#include "hosts/session/recording_reader.h"
#include "hosts/window/messages.h"

extern char** environ;

namespace hosts::window {

namespace fs = std::filesystem;

namespace {

// A plain file of at most `most` bytes, never waited on (a FIFO) or followed past its size.
std::optional<std::vector<std::uint8_t>> readBounded(const fs::path& file, std::uint64_t most, std::string& why) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
    // on the descriptor, so it is the opened file that is judged, even if the name is replaced
    // meanwhile.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fd < 0 ? std::strerror(errno) : "not a file";
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        // Counted from what is read, not from st_size, so a file still growing is stopped too.
        // With `most` at 4096, 4096 bytes pass and 4097 are refused.
        if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > most) {
            why = n < 0 ? std::strerror(errno) : "larger than " + std::to_string(most) + " bytes";
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// The headless host beside this program (the build, /usr/games), else on PATH.
fs::path headlessBesideMe() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const fs::path& dir : {self, self / "../headless"})
        if (fs::exists(dir / "plumpedal-headless", ec)) return dir / "plumpedal-headless";
    // Without a slash in it, this name makes posix_spawnp search PATH.
    return "plumpedal-headless";
}

// The folder the replay writes its ghost in, removed with everything in it.
struct OwnFolder {
    fs::path path;
    OwnFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/plumpedal-ghost-XXXXXX";
        // mkdtemp fills in the X's in place. When it fails, `path` stays empty: the caller tests
        // for that, and the destructor then removes nothing.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~OwnFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

std::optional<GhostFile> loadGhostFile(const fs::path& file, const fs::path& dataDir, std::string& why) {
    GhostFile ghost;
    ghost.whose = file.stem().string();
    // Which kind of file it is shows only in its bytes, so the larger of the two limits applies.
    auto bytes = readBounded(file, std::max<std::uint64_t>(session::kMaxInputBytes, session::kMaxGhostBytes), why);
    if (!bytes) {
        why = "--ghost: cannot read " + quote(file.string()) + ": " + why;
        return std::nullopt;
    }
    if (session::looksLikeGhost(*bytes)) {
        try {
            session::readGhost(*bytes);
        } catch (const session::GhostError& e) {
            why = "--ghost: " + quote(file.string()) + " is " + e.message;
            return std::nullopt;
        }
        ghost.bytes = std::move(*bytes);
        return ghost;
    }
    // A recording: checked here, so that what is wrong with it is said in
    // the window's words, then played.
    try {
        session::loadRecording(file);
    } catch (const session::RecordingError& e) {
        why = "--ghost: " + e.message;
        return std::nullopt;
    }
    // Lives until the function returns, on refusals too, so the ghost must be in memory by then.
    OwnFolder own;
    if (own.path.empty()) {
        why = std::string("--ghost: no folder to play the recording in: ") + std::strerror(errno);
        return std::nullopt;
    }
    const fs::path out = own.path / "ghost", errors = own.path / "errors";
    std::string headless = headlessBesideMe().string();
    std::vector<std::string> args{headless,      "--data",  dataDir.string(), "--replay",
                                  file.string(), "--ghost", out.string()};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Errors go to a file rather than a pipe, so the child cannot block on a full pipe while it is
    // waited for.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, headless.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (failed) {
        why = "--ghost: cannot run " + quote(headless) + " to play " + quote(file.string()) + ": " +
              std::strerror(failed);
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    std::string said;
    // More than 4096 bytes of error text leaves `said` empty, and the refusal below then goes
    // without a detail.
    if (auto text = readBounded(errors, 4096, why)) said.assign(text->begin(), text->end());
    said = said.substr(0, said.find('\n'));
    // The replay ends as the recording did (the quit path's 1, or cut short):
    // what counts is the ghost it left.
    bytes = readBounded(out, session::kMaxGhostBytes, why);
    // An exit status of 1 with a readable ghost is accepted; death by a signal, 64 or 65 is
    // refused even if a ghost was written.
    if (!bytes || !WIFEXITED(status) || WEXITSTATUS(status) == 64 || WEXITSTATUS(status) == 65) {
        why = "--ghost: " + quote(file.string()) + " does not play here" + (said.empty() ? "" : ": " + said);
        return std::nullopt;
    }
    ghost.bytes = std::move(*bytes);
    return ghost;
}

}  // namespace hosts::window
