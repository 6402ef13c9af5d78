/*
 * Turns a session's report into indented JSON and writes it to a file. reportJson maps absent
 * optionals to null, so those keys are present either way, while "verified" and "differences"
 * appear only for a verifying run. writeReport hands the finished text to OutputFile as bytes and
 * commits it last.
 */
#include "hosts/session/run_result.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "hosts/session/output_file.h"
#include "version.h"

namespace hosts::session {

std::string difficultyName(int difficulty) {
    switch (difficulty) {
        case 1: return "easy";
        case 2: return "hard";
        case 3: return "impossible";
    }
    return "unknown";
}

std::string reportJson(const SessionReport& r) {
    using nlohmann::json;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", r.start.clockSeconds / 3600, r.start.clockSeconds / 60 % 60,
                  r.start.clockSeconds % 60);
    // Made an object, and games below an array, from the start: a default json value would print
    // null instead of {} or [] when there are no entries.
    json files = json::object();
    // Both branches are wrapped in json because ?: needs one common type.
    for (const session::FileHash& f : r.start.files) files[f.name] = f.hash ? json(*f.hash) : json(nullptr);
    json games = json::array();
    for (const GameResult& g : r.games)
        games.push_back({{"difficulty", difficultyName(g.difficulty)},
                         {"score", g.score ? json(*g.score) : json(nullptr)},
                         {"result", g.result},
                         {"levels", g.levels},
                         {"finished", g.finished},
                         {"rank", g.rank},
                         {"name", g.name},
                         {"retrace", g.retrace},
                         {"fingerprint", g.fingerprint},
                         {"skipped", g.skipped}});
    // Seconds count 70 retraces each, so 4200 retraces are 60.0; the cast keeps the fraction.
    json out = {{"program", "plumpedal-headless " PLUMPEDAL_VERSION},
                {"start", {{"clock", clock}, {"heap", r.start.heapBytes}, {"card", r.start.card}, {"files", files}}},
                {"exit", r.exitCode ? json(*r.exitCode) : json(nullptr)},
                {"retraces", r.retraces},
                {"seconds", static_cast<double>(r.retraces) / 70.0},
                {"games", games}};
    if (r.verifying) {
        // Derived from the list itself, so the two keys cannot disagree.
        out["verified"] = r.differences.empty();
        out["differences"] = r.differences;
    }
    // dump throws on a string that is not valid UTF-8, so names must be converted before they get
    // here.
    return out.dump(2) + "\n";
}

void writeReport(const std::filesystem::path& file, const SessionReport& report) {
    // Built before the output is opened, so a throw from reportJson comes before OutputFile is
    // made. The span below only points into this string, which must outlive the write.
    std::string text = reportJson(report);
    session::OutputFile out(file);
    out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    out.commit();
}

}  // namespace hosts::session
