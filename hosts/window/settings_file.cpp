/*
 * Loads the settings file at start, reports its bad lines and writes to it again when there are
 * notes or changes to keep. The SettingsFile from the reading carries the state, the raw text and
 * the warnings to the later steps, and the state decides whether they may write at all. Both
 * writers follow links to the real file, lock its folder, read the file again under the lock and
 * then replace it through a temporary file. That second reading keeps them from overwriting what
 * another window or an editor saved in between.
 */
#include "hosts/window/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hosts/window/messages.h"
#include "platform/dos.h"

namespace hosts::window {

namespace fs = std::filesystem;

namespace {

// Missing means the file may be created; Unusable means something is there that must not be
// replaced.
enum class Found { Missing, Read, Unusable };

// The whole file, never more than the cap, and never waiting on a pipe put
// in its place.
Found readWhole(const fs::path& path, std::string& text, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT also covers a missing folder and a link that leads nowhere.
        if (errno == ENOENT) return Found::Missing;
        why = std::strerror(errno);
        return Found::Unusable;
    }
    struct stat st {};
    Found found = Found::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a plain file";
        found = Found::Unusable;
    }
    // After a failed read or a file over the cap, text can hold the first part of the file, so
    // callers use it only on Found::Read.
    text.clear();
    char buffer[8192];
    while (found == Found::Read) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            found = Found::Unusable;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(n) > kMaxSettingsBytes) {
            // Checked before appending, so text never exceeds the cap; a file of exactly that size
            // is still accepted.
            why = "larger than 64 KiB";
            found = Found::Unusable;
        } else {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return found;
}

// Two windows ending at once take turns: the lock is on the folder, so
// nothing is written for it.
struct FolderLock {
    // flock waits until the other holder is done and is repeated when a signal interrupts it. If
    // the folder can't be opened, the work goes on without a lock. The lock binds only programs
    // that ask for it, so an editor can still write meanwhile.
    explicit FolderLock(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderLock() {
        // Closing the descriptor releases the lock.
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int fd;
};

// Returns false with errno set for the caller's message. The mode is set again with fchmod because
// the umask can take bits away when a file is created. A short write counts as a failure, so a
// cut-off text never replaces the target.
bool writeNew(const fs::path& target, const std::string& text, mode_t mode) {
    fs::path temporary;
    int fd = platform::dos::createTemporary(target, mode, temporary);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) {
        // close and unlink can change errno, which the caller still has to report.
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return platform::dos::commitTemporary(fd, temporary, target);
}

}  // namespace

SettingsFile readSettingsFile(const fs::path& path) {
    SettingsFile file;
    file.path = path;
    // An empty path means there is no file to use: the defaults hold and saveSettingsChanges
    // writes nothing.
    if (path.empty()) return file;
    std::string text, why;
    switch (readWhole(path, text, why)) {
        case Found::Missing:
            // Written with the session's end, so that a first run shows the
            // player the file with its defaults and what it changed.
            break;
        case Found::Unusable:
            // This state stops both sayWarnings and saveSettingsChanges from writing to the file.
            file.state = SettingsFile::State::LeftAlone;
            say(quotePath(path.string()) + " cannot be read (" + why + "); the defaults hold, and it is left as it is");
            break;
        case Found::Read: {
            file.state = SettingsFile::State::Read;
            // sayWarnings builds its prefix from the same quoted path; with another name here the
            // prefix would stay in the notes.
            auto read = parseSettings(text, quotePath(path.string()));
            for (std::size_t i = 0; i < read.warnings.size(); ++i)
                file.warnings.emplace_back(read.warningLines[i], read.warnings[i]);
            file.player = read.settings;
            // Kept byte for byte, so that sayWarnings can tell whether the file has changed since.
            file.text = text;
            break;
        }
    }
    return file;
}

// Two whole lines and one in part give "settings: 2 lines ignored, 1 in part, see settings.ini";
// one in part alone gives "settings: 1 line ignored in part, see settings.ini".
std::string ignoredNote(const IgnoredLines& ignored) {
    std::string note = "settings: ";
    if (ignored.whole > 0)
        note += std::to_string(ignored.whole) + (ignored.whole == 1 ? " line" : " lines") + " ignored";
    if (ignored.whole > 0 && ignored.inPart > 0) note += ", " + std::to_string(ignored.inPart) + " in part";
    if (ignored.whole == 0)
        note += std::to_string(ignored.inPart) + (ignored.inPart == 1 ? " line" : " lines") + " ignored in part";
    return note + ", see settings.ini";
}

IgnoredLines sayWarnings(const SettingsFile& file, bool noteInFile) {
    auto warnings = file.warnings;
    std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> lines;
    std::vector<std::pair<int, std::string>> notes;
    for (const auto& [line, message] : warnings) {
        say(message);
        if (lines.empty() || lines.back() != line) lines.push_back(line);
        // The comment is the message without the file's name and line.
        std::string prefix = quotePath(file.path.string()) + ":" + std::to_string(line) + ": ";
        notes.emplace_back(line, message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
    }
    IgnoredLines ignored;
    for (int line : lines)
        ++(std::find(file.partLines.begin(), file.partLines.end(), line) != file.partLines.end() ? ignored.inPart
                                                                                                 : ignored.whole);
    // The counts are complete by now, so every return from here on gives them, whether or not the
    // notes are written.
    if (!noteInFile || notes.empty() || file.state != SettingsFile::State::Read) return ignored;
    fs::path target = platform::dos::followLinks(file.path);
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    FolderLock lock(folder);
    std::string text, why;
    // Only into the file as it was read: a file changed meanwhile keeps its own lines.
    if (readWhole(target, text, why) != Found::Read || text != file.text) return ignored;
    std::string noted = noteWarnings(text, notes);
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
    // When all notes are there from an earlier run, the text is unchanged and nothing is written.
    // Notes that would push the file over the cap are dropped, since readWhole would refuse it at
    // the next start.
    if (noted != text && noted.size() <= kMaxSettingsBytes && !writeNew(target, noted, mode))
        say("cannot write the settings file " + quotePath(file.path.string()) + ": " + std::strerror(errno));
    return ignored;
}

void saveSettingsChanges(const SettingsFile& file, const PlayerSettings& now, const SettingsChanged& changed) {
    bool any = changed.fullscreen || changed.scale || changed.volume;
    if (file.path.empty() || file.state == SettingsFile::State::LeftAlone) return;
    // A file that wasn't there at the reading gets past this even without changes, so that it is
    // created.
    if (file.state == SettingsFile::State::Read && !any) return;
    fs::path target = platform::dos::followLinks(file.path);
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    // An error here isn't reported by itself; without the folder, writeNew fails and gives the
    // message. The folder must exist before the lock, which opens it.
    fs::create_directories(folder, ec);
    FolderLock lock(folder);
    std::string text, why, fresh;
    mode_t mode = 0644;
    switch (readWhole(target, text, why)) {
        case Found::Unusable:
            say(quotePath(file.path.string()) + " cannot be read now (" + why + "); what changed is not saved");
            return;
        case Found::Missing: {
            // Starts from the settings as read, not from now, so a value that differs for this run
            // only, without being marked as changed, doesn't get into the file.
            PlayerSettings whole = file.player;
            if (changed.fullscreen) whole.fullscreen = now.fullscreen;
            if (changed.scale) whole.scale = now.scale;
            if (changed.volume) whole.volume = now.volume;
            fresh = formatSettings(whole);
            break;
        }
        case Found::Read: {
            // Works on the text just read, not on file.text, so notes from sayWarnings and edits
            // made during the session are kept.
            fresh = updateSettings(text, now, changed);
            // Covers a value that is already in the file, and a file that another window created
            // meanwhile when nothing changed in this one.
            if (fresh == text) return;
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
            break;
        }
    }
    if (!writeNew(target, fresh, mode))
        say("cannot write the settings file " + quotePath(file.path.string()) + ": " + std::strerror(errno));
}

}  // namespace hosts::window
