#include "hosts/session/session_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "hosts/session/file_copy.h"
#include "hosts/session/output_file.h"
#include "hosts/session/replay_differences.h"
#include "hosts/session/script.h"
#include "hosts/session/session_files.h"
#include "platform/dos.h"

namespace hosts::session {

namespace fs = std::filesystem;
namespace dos = platform::dos;

namespace {

// A replay's folder: this prefix and mkdtemp's six letters and digits, with
// the lock its program holds inside.
constexpr std::string_view kFolderPrefix = "plumpedal-replay-";
constexpr const char* kOwnerLock = ".owner.lock";

// The system's temporary folder: $TMPDIR when it is a whole path, or /tmp.
fs::path temporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
}

// No data file the program reads comes near this: a module is at most 4.3 MB.
constexpr off_t kMostCopied = 64 << 20;

// The file of that name in `dir` as the program would find it: the name
// itself, or else one that differs only in case.
std::optional<fs::path> findIn(const fs::path& dir, const char* name) {
    std::error_code ec;
    if (fs::exists(dir / name, ec)) return dir / name;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (::strcasecmp(entry.path().filename().c_str(), name) == 0) return entry.path();
    return std::nullopt;
}

[[noreturn]] void cannotWrite(const fs::path& to, const std::string& what, int error) {
    throw OutputError{"cannot write " + what + " into " + quotedText(to.parent_path().string()) +
                      " to play the recording in: " + writeFailure(error)};
}

// A plain file's bytes into a new file; false for anything else (a FIFO, a
// device, a folder, a file too large to be a data file, one that cannot be
// read). A file that cannot be written throws: that is no fault of the
// source, and no other source would do better. The folder is thrown away
// after the replay, so its files are not synced to disk.
bool copyInto(const fs::path& from, const fs::path& to) {
    CopyResult copy = copyFile(from, to, false, kMostCopied);
    if (copy.kind == CopyResult::unwritable) cannotWrite(to, to.filename().string(), copy.error);
    return bool(copy);
}

void writeInto(const fs::path& to, const std::vector<std::uint8_t>& bytes) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) cannotWrite(to, "the recording's table", errno);
    int error = writeAll(out, bytes.data(), bytes.size()) ? 0 : errno;
    if (::close(out) != 0 && !error) error = errno;
    if (error) {
        ::unlink(to.c_str());
        cannotWrite(to, "the recording's table", error);
    }
}

}  // namespace

std::string writeFailure(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return std::string("the temporary folder is full (") + std::strerror(error) + ")";
    return std::strerror(error);
}

SessionFolder::SessionFolder() {
    const fs::path root = temporaryRoot();
    std::string pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pattern = (root / (std::string(kFolderPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) break;
        // The owner's lock, held for as long as the folder is this program's;
        // a sweep that took it first is removing the folder: another one then.
        int lock =
            ::open((pattern + "/" + kOwnerLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {};
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0 && ::fstat(lock, &st) == 0 && st.st_nlink > 0) {
            path_ = pattern;
            lock_ = lock;
            return;
        }
        if (lock < 0) {
            int saved = errno;
            ::rmdir(pattern.c_str());
            errno = saved;
            break;
        }
        ::close(lock);
        errno = EEXIST;
    }
    int error = errno;
    throw OutputError{"cannot make a folder to play the recording in " + quotedText(root.string()) + ": " +
                      writeFailure(error)};
}

SessionFolder::~SessionFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);  // the folder is gone before its lock goes
}

std::vector<std::string> SessionFolder::fill(const Start& recorded, const std::vector<fs::path>& sources) {
    dos::closeAllFiles();
    dos::setWorkingDirectory(path_);
    Start found;
    std::error_code ec;
    for (std::size_t i = 0; i < std::size(kSessionFiles); ++i) {
        const char* name = kSessionFiles[i];
        fs::path here = path_ / name;
        fs::remove(here, ec);
        const FileHash* named = nullptr;
        for (const FileHash& f : recorded.files)
            if (f.name == name) named = &f;
        bool table = i + 1 == std::size(kSessionFiles);
        if (table && recorded.tableGiven) {
            if (recorded.table) writeInto(here, *recorded.table);
        } else if (!named || named->hash) {
            // The player's own table is never the start of a recording that
            // carries its own; without one, only the player's folder has it.
            std::size_t tried = table ? std::min<std::size_t>(sources.size(), 1) : sources.size();
            bool matched = false;
            for (std::size_t s = 0; s < tried && !matched; ++s) {
                auto file = findIn(sources[s], name);
                if (!file || !copyInto(*file, here)) continue;
                matched = !named || hashOfSessionFile(i) == named->hash;
                if (!matched) fs::remove(here, ec);
            }
            // None is the one recorded with: the first found stays, so that
            // the difference is named as it always was.
            for (std::size_t s = 0; s < tried && !matched && !fs::exists(here, ec); ++s)
                if (auto file = findIn(sources[s], name)) copyInto(*file, here);
        }
        found.files.push_back({name, hashOfSessionFile(i)});
    }
    dos::closeAllFiles();
    std::vector<std::string> out = startDifferences(recorded, found);
    if (!out.empty() && sources.size() > 1)
        for (std::string& d : out)
            if (d.rfind(kSessionFiles[6], 0) != 0) d += " (here or among the game's own files)";
    return out;
}

namespace {

bool isFolderName(std::string_view name) {
    if (!name.starts_with(kFolderPrefix) || name.size() != kFolderPrefix.size() + 6) return false;
    for (char c : name.substr(kFolderPrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The names in the folder open at `dir`; nothing when one is a folder
// (this program makes none there) or it cannot be read whole.
std::optional<std::vector<std::string>> filesIn(int dir) {
    int again = ::dup(dir);
    DIR* listing = again >= 0 ? ::fdopendir(again) : nullptr;
    if (!listing) {
        if (again >= 0) ::close(again);
        return std::nullopt;
    }
    std::vector<std::string> names;
    bool plain = true;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (!entry) {
            plain = plain && errno == 0;
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
            names.size() >= 1000) {
            plain = false;
            break;
        }
        if (name != kOwnerLock) names.emplace_back(name);
    }
    ::closedir(listing);
    if (!plain) return std::nullopt;
    return names;
}

// The folder `name` in the folder open at `root`, removed if it is
// provably a replay folder of this user's whose program is gone.
void removeIfAbandoned(int root, const char* name) {
    const uid_t me = ::geteuid();
    struct stat there {
    }, opened{}, lock{};
    if (::fstatat(root, name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(there.st_mode) || there.st_uid != me)
        return;
    int dir = ::openat(root, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    int owner = -1;
    // The same folder as the one looked at, its lock a plain file of this
    // user's that no process holds: its program is gone.
    bool gone = ::fstat(dir, &opened) == 0 && opened.st_dev == there.st_dev && opened.st_ino == there.st_ino &&
                (owner = ::openat(dir, kOwnerLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) >= 0 &&
                ::fstat(owner, &lock) == 0 && S_ISREG(lock.st_mode) && lock.st_uid == me && lock.st_nlink > 0 &&
                ::flock(owner, LOCK_EX | LOCK_NB) == 0;
    if (gone) {
        if (auto names = filesIn(dir)) {
            bool emptied = true;
            for (const std::string& n : *names) emptied = ::unlinkat(dir, n.c_str(), 0) == 0 && emptied;
            // The lock goes last, and is held until the folder is gone.
            if (emptied && ::unlinkat(dir, kOwnerLock, 0) == 0) ::unlinkat(root, name, AT_REMOVEDIR);
        }
    }
    if (owner >= 0) ::close(owner);
    ::close(dir);
}

}  // namespace

void removeAbandonedSessionFolders() {
    fs::path root = temporaryRoot();
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    std::vector<std::string> candidates;
    if (int again = ::dup(dir); again >= 0) {
        if (DIR* listing = ::fdopendir(again)) {
            while (dirent* entry = ::readdir(listing))
                if (isFolderName(entry->d_name)) candidates.emplace_back(entry->d_name);
            ::closedir(listing);
        } else {
            ::close(again);
        }
    }
    for (const std::string& name : candidates) removeIfAbandoned(dir, name.c_str());
    ::close(dir);
}

std::vector<fs::path> shippedDataFolders() {
    std::vector<fs::path> out;
    std::error_code ec;
    // Installed: share/plumpedal beside the folder the program is in.
    fs::path installed = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "share/plumpedal";
    if (!ec && fs::is_directory(installed, ec)) out.push_back(installed);
#ifdef PLUMPEDAL_BUILD_DATA
    if (fs::is_directory(PLUMPEDAL_BUILD_DATA, ec)) out.push_back(PLUMPEDAL_BUILD_DATA);
#endif
    return out;
}

}  // namespace hosts::session
