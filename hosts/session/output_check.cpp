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

// What is said of an output that cannot be written: its option, the file,
// and why.
struct Cannot {
    std::string text;
    [[noreturn]] void fail(const std::string& why) const { throw UsageError{text + why}; }
};

Cannot cannotWrite(const RunOutput& output) {
    return {(output.option.empty() ? "" : output.option + ": ") + "cannot write " + quotedText(output.file.string())};
}

// Makes (and removes) a file beside the output, as its writing will: a
// folder that takes no new file, a name too long and the like show here,
// before the run, not after it.
void checkWritable(const RunOutput& output) {
    const std::filesystem::path& file = output.file;
    const Cannot cannot = cannotWrite(output);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) cannot.fail(": it is a directory");
    std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    if (!std::filesystem::is_directory(dir, ec)) cannot.fail(": its folder is missing");
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or FIFO is written in place.
        if (::access(file.c_str(), W_OK) != 0) cannot.fail(std::string(": ") + std::strerror(errno));
        return;
    }
    if (::stat(file.c_str(), &st) == 0 && ::access(file.c_str(), W_OK) != 0) cannot.fail(": permission denied");
    if (int error = writeProbe(file)) cannot.fail(std::string(": ") + std::strerror(error));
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

// Whether `output` (at `place`) is `input`, or one of its files.
bool isInput(const std::filesystem::path& output, const std::optional<Place>& place, const RunInput& input) {
    if (input.everyFile) {
        struct stat folder {
        }, there{};
        return place && ::stat(input.file.c_str(), &folder) == 0 && folder.st_dev == place->dev &&
               folder.st_ino == place->ino && ::stat(output.c_str(), &there) == 0;
    }
    std::optional<Place> at = placeOf(input.file);
    std::optional<std::pair<dev_t, ino_t>> same = fileOf(output);
    return (place && at && place->dev == at->dev && place->ino == at->ino &&
            (input.anyCase ? ::strcasecmp(place->name.c_str(), at->name.c_str()) == 0 : place->name == at->name)) ||
           (same && same == fileOf(input.file));
}

}  // namespace

int writeProbe(const std::filesystem::path& file) {
    std::filesystem::path temporary;
    int fd = platform::dos::createTemporary(file, 0644, temporary);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return 0;
}

void checkFiles(const std::vector<RunOutput>& outputs, const std::vector<RunInput>& inputs) {
    std::vector<Place> seen;
    for (const RunOutput& output : outputs) {
        const std::filesystem::path& file = output.file;
        const Cannot cannot = cannotWrite(output);
        checkWritable(output);
        std::optional<Place> place = placeOf(file);
        for (const RunInput& input : inputs)
            if (!input.file.empty() && isInput(file, place, input)) cannot.fail(": it is " + input.what);
        struct stat st {};
        // A device takes any number of writers; each file is written by one.
        if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        if (!place) continue;
        if (std::find(seen.begin(), seen.end(), *place) != seen.end())
            cannot.fail(" twice: name each output file once");
        seen.push_back(*place);
    }
}

}  // namespace hosts::session
