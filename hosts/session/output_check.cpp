#include "hosts/session/output_check.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "hosts/session/script.h"
#include "platform/dos.h"

namespace hosts::session {

namespace {

[[noreturn]] void fail(std::string message) { throw UsageError{std::move(message)}; }

// Makes (and removes) a file beside the output, as its writing will: a
// folder that takes no new file, a name too long and the like show here,
// before the run, not after it.
void checkWritable(const std::filesystem::path& file) {
    std::error_code ec;
    std::string name = quotedText(file.string());
    if (std::filesystem::is_directory(file, ec)) fail("cannot write " + name + ": it is a directory");
    std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    if (!std::filesystem::is_directory(dir, ec)) fail("cannot write " + name + ": its folder is missing");
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or FIFO is written in place.
        if (::access(file.c_str(), W_OK) != 0) fail("cannot write " + name + ": " + std::strerror(errno));
        return;
    }
    if (::stat(file.c_str(), &st) == 0 && ::access(file.c_str(), W_OK) != 0)
        fail("cannot write " + name + ": permission denied");
    std::filesystem::path temporary;
    int fd = platform::dos::createTemporary(file, 0644, temporary);
    if (fd < 0) fail("cannot write " + name + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(temporary.c_str());
}

// One file under two names ("x", "./x", a folder through a link) is one
// place: its folder's identity and its own name.
struct Place {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    bool operator==(const Place&) const = default;
};

std::optional<Place> placeOf(const std::filesystem::path& file) {
    struct stat st {};
    std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return Place{st.st_dev, st.st_ino, file.filename().string()};
}

// The file itself, where the name leads.
std::optional<std::pair<dev_t, ino_t>> fileOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISCHR(st.st_mode)) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

}  // namespace

void checkFiles(const std::vector<std::filesystem::path>& outputs, const std::vector<RunInput>& inputs) {
    std::vector<Place> seen;
    for (const auto& file : outputs) {
        std::string name = quotedText(file.string());
        checkWritable(file);
        std::optional<Place> place = placeOf(file);
        std::optional<std::pair<dev_t, ino_t>> same = fileOf(file);
        for (const RunInput& input : inputs) {
            std::optional<Place> at = placeOf(input.file);
            bool clash = (place && at && place->dev == at->dev && place->ino == at->ino &&
                          (input.anyCase ? ::strcasecmp(place->name.c_str(), at->name.c_str()) == 0
                                         : place->name == at->name)) ||
                         (same && same == fileOf(input.file));
            if (clash) fail("cannot write " + name + ": it is " + input.what + " this run reads");
        }
        struct stat st {};
        // A device takes any number of writers; each file is written by one.
        if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        if (!place) continue;
        if (std::find(seen.begin(), seen.end(), *place) != seen.end())
            fail("cannot write " + name + " twice: name each output file once");
        seen.push_back(*place);
    }
}

}  // namespace hosts::session
