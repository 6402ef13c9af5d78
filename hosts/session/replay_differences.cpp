/*
 * Turns each mismatch between two starts or two sets of results into a line ready to print, and
 * lists the lines a recording lacks. An empty vector or string means there is nothing to tell. The
 * functions share no state and leave their arguments as they were. startDifferences passes over a
 * file the found start does not list.
 */
#include "hosts/session/replay_differences.h"

#include <algorithm>

#include "hosts/session/session_files.h"
#include "version.h"

namespace hosts::session {

std::vector<std::string> startDifferences(const Start& recorded, const Start& found) {
    std::vector<std::string> out;
    for (const FileHash& r : recorded.files) {
        const FileHash* f = nullptr;
        for (const FileHash& candidate : found.files)
            if (candidate.name == r.name) f = &candidate;
        if (!f) continue;
        // Two absent hashes compare equal, so a file missing both times is no difference.
        // Otherwise the words follow the side that lacks it: absent now is "is missing", absent
        // only then is "was missing when recorded".
        if (r.hash != f->hash)
            out.push_back(r.name + (f->hash ? (r.hash ? " is not the file recorded with" : " was missing when recorded")
                                            : " is missing"));
    }
    return out;
}

std::vector<std::string> resultDifferences(const Results& recorded, const Results& replayed) {
    std::vector<std::string> out;
    // No exit status differs from status 0: that reads "recorded none, now 0".
    if (recorded.exitCode != replayed.exitCode)
        out.push_back("the exit status differs (recorded " +
                      (recorded.exitCode ? std::to_string(*recorded.exitCode) : std::string("none")) + ", now " +
                      (replayed.exitCode ? std::to_string(*replayed.exitCode) : std::string("none")) + ")");
    if (recorded.screen != replayed.screen) out.push_back("the final screen differs");
    if (recorded.sound != replayed.sound) out.push_back("the sound differs");
    if (recorded.hiScores != replayed.hiScores) out.push_back("the hi-score file differs");
    return out;
}

std::string otherVersion(const Start& recorded) {
    // Without a program line there is no version to compare, so the answer is the same as for an
    // equal one.
    if (recorded.program.empty() || recorded.program == PLUMPEDAL_VERSION) return {};
    return "made by plumpedal " + recorded.program + "; this is " PLUMPEDAL_VERSION;
}

std::vector<std::string> missingResults(const Results& r) {
    std::vector<std::string> out;
    if (!r.screen) out.push_back("result screen");
    if (!r.sound) out.push_back("result sound");
    // The flag is tested and not the value, because a hi-score file recorded as missing is still a
    // result to compare.
    if (!r.hiScoresGiven) out.push_back("result hiscore");
    return out;
}

std::vector<std::string> missingFiles(const Start& s) {
    std::vector<std::string> out;
    for (const char* name : kSessionFiles)
        if (std::none_of(s.files.begin(), s.files.end(), [&](const FileHash& f) { return f.name == name; }))
            out.push_back(std::string("file ") + name);
    return out;
}

}  // namespace hosts::session
