#include "hosts/window/output_check.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "hiscore/hiscore_table.h"
#include "hosts/window/messages.h"

namespace hosts::window {

namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

// One file under two names ("x", "./x", a folder through a link, a hard
// link) is one file: its own identity when it is there, else its folder's
// and its name.
struct Place {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // empty for a file that is there
    bool operator==(const Place&) const = default;
};

std::optional<Place> placeOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return Place{st.st_dev, st.st_ino, {}};
    if (::stat(folderOf(file).c_str(), &st) == 0) return Place{st.st_dev, st.st_ino, file.filename().string()};
    return std::nullopt;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

std::string refusedOutput(const SessionFiles& files) {
    std::vector<std::pair<const char*, fs::path>> outputs;
    if (files.record) outputs.emplace_back("--record", *files.record);
    if (files.wav) outputs.emplace_back("--wav", *files.wav);
    std::vector<Place> seen;
    for (const auto& [option, file] : outputs) {
        std::string cannot = std::string(option) + ": cannot write " + quote(file.string());
        std::error_code ec;
        struct stat st {};
        bool there = ::stat(file.c_str(), &st) == 0;
        if (there && S_ISDIR(st.st_mode)) return cannot + ": it is a directory";
        if (there && !S_ISREG(st.st_mode)) continue;  // a device: written in place
        fs::path folder = folderOf(file);
        if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0)
            return cannot + ": its folder is missing or not writable";
        auto place = placeOf(file);
        if (!place) return cannot + ": its folder is missing or not writable";
        for (const auto& [input, what] :
             {std::pair{files.play, "it is the recording shown (--play)"},
              std::pair{std::optional<fs::path>(files.settings), "it is the settings file"}})
            if (input && !input->empty() && placeOf(*input) == place) return cannot + ": " + what;
        // Any file there may be one the game reads; the hi-score file is the
        // game's even before its first game has made it.
        if (!files.data.empty() && sameFolder(folder, files.data) &&
            (there || strcasecmp(file.filename().c_str(), std::string(hiscore::kFileName).c_str()) == 0))
            return cannot + ": it is one of the game's files in its data folder";
        for (const Place& p : seen)
            if (p == *place) return cannot + " twice: name each output file once";
        seen.push_back(*place);
    }
    return {};
}

}  // namespace hosts::window
