/*
 * Saves a finished session's recording and thins out the older ones. During play the watch follows
 * the session folder; at the end its games go into the file's name, the file is written, and only
 * after that succeeds are old names chosen and removed.
 */
#include "hosts/window/kept_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

#include "platform/dos.h"

namespace hosts::window {

namespace fs = std::filesystem;

namespace {

// Must match the whole name: an ending such as _-120_table-2.rec passes, while a renamed copy does
// not and so is never removed.
const std::regex kKept(R"(\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d(_-?\d+)?(_table)?(_online)?(-\d+)?\.rec)");

bool inTable(const std::string& name) { return name.find("_table") != std::string::npos; }

}  // namespace

KeptRuns::KeptRuns(const fs::path& dataFolder, fs::path sessionFolder, bool online)
    : folder_(dataFolder / "recordings"), watch_(std::move(sessionFolder)), online_(online) {}

std::vector<std::string> runsToRemove(std::vector<std::string> names, std::size_t keep) {
    std::erase_if(names, [](const std::string& n) { return !std::regex_match(n, kKept) || inTable(n); });
    std::sort(names.begin(), names.end());
    if (names.size() <= keep) return {};
    // The date leads the name, so the oldest sort first: of 53 names with `keep` at 50, the first
    // 3 remain. The return above keeps this subtraction from wrapping.
    names.resize(names.size() - keep);
    return names;
}

void KeptRuns::keep(const std::string& recording, std::time_t when) {
    // A last look, at retrace 2^63-1, before the games are read for the name.
    watch_.look(~std::uint64_t{0} >> 1);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    std::string base = keptName(when, watch_.games(), online_);
    fs::path file = folder_ / (base + ".rec");
    // symlink_status makes a dangling link count as a taken name.
    for (int k = 2; fs::exists(fs::symlink_status(file, ec)) && k < 100; ++k)
        file = folder_ / (base + "-" + std::to_string(k) + ".rec");
    fs::path temporary;
    int fd = platform::dos::createTemporary(file, 0644, temporary);
    bool ok = fd >= 0 && ::write(fd, recording.data(), recording.size()) == static_cast<ssize_t>(recording.size());
    if (fd >= 0 && !ok) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
    if (ok) ok = platform::dos::commitTemporary(fd, temporary, file);
    if (!ok) {
        std::fprintf(stderr, "plumpedal: cannot keep the session's recording as %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) names.push_back(entry.path().filename().string());
    for (const std::string& old : runsToRemove(names, kKeptRuns)) fs::remove(folder_ / old, ec);
}

}  // namespace hosts::window
