#include "hosts/session/session_folder.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "hosts/session/output_file.h"
#include "hosts/session/script.h"
#include "platform/dos.h"

namespace hosts::session {

namespace fs = std::filesystem;
namespace dos = platform::dos;

namespace {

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

// All of `bytes` into `out`; false with errno set when the file system
// refuses some of them.
bool writeAll(int out, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(out, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A plain file's bytes into a new file; false for anything else (a FIFO, a
// device, a folder, a file too large to be a data file, one that cannot be
// read). A file that cannot be written throws: that is no fault of the
// source, and no other source would do better.
bool copyInto(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (in < 0) return false;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostCopied) {
        ::close(in);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int error = errno;
        ::close(in);
        cannotWrite(to, to.filename().string(), error);
    }
    bool unread = false;
    int unwritten = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            unread = true;
            break;
        }
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) {
            unwritten = errno;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && !unwritten) unwritten = errno;
    if (unwritten || unread) ::unlink(to.c_str());
    if (unwritten) cannotWrite(to, to.filename().string(), unwritten);
    return !unread;
}

void writeInto(const fs::path& to, const std::vector<std::uint8_t>& bytes) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) cannotWrite(to, "the recording's table", errno);
    int error = writeAll(out, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ? 0 : errno;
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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/plumpedal-replay-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        int error = errno;
        throw OutputError{"cannot make a folder to play the recording in " +
                          quotedText(fs::path(pattern).parent_path().string()) + ": " + writeFailure(error)};
    }
    path_ = pattern;
}

SessionFolder::~SessionFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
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
