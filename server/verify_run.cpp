#include "server/verify_run.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "hosts/session/recording.h"
#include "server/run_checks.h"

namespace server {

namespace {

// A folder of its own for each replay, gone when the replay is done.
struct Scratch {
    std::filesystem::path path;
    explicit Scratch(const std::filesystem::path& root) {
        std::string pattern = (root / "plumpedal-verify-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw SandboxFault{"cannot make a scratch folder in " + root.string()};
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw SandboxFault{"cannot write " + file.string()};
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.substr(0, 200);
}

Verdict rejected(const std::string& reason) { return Verdict{false, reason, {}, {}}; }

// "level 4", "levels 2 and 3", "levels 1, 2, 3 and 4".
std::string levelList(const std::vector<int>& levels) {
    std::string out = levels.size() == 1 ? "level " : "levels ";
    for (std::size_t i = 0; i < levels.size(); ++i)
        out += (i == 0 ? "" : i + 1 == levels.size() ? " and " : ", ") + std::to_string(levels[i]);
    return out;
}

bool isFingerprint(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Verdict verifyRun(const Claim& claim, const VerifierSettings& s) {
    Checked checked;
    if (auto why = refusal(claim.recording, s.official, checked)) return rejected(*why);
    if (checked.clockSeconds != claim.clockSeconds) return rejected("the recording's start clock is not its token's");

    Scratch scratch(s.scratchRoot);
    std::filesystem::create_directory(scratch.path / "data");
    for (const auto& f : s.official)
        if (f.hash) std::filesystem::copy_file(s.dataDir / f.name, scratch.path / "data" / f.name);
    writeFile(scratch.path / "run.rec", claim.recording);
    std::filesystem::path inside = insidePath(s.sandbox, scratch.path);
    Outcome o = runSandboxed(s.sandbox, s.headless, scratch.path,
                             {"--data", (inside / "data").string(), "--replay", (inside / "run.rec").string(),
                              "--verify", "--result", (inside / "result.json").string()},
                             s.limits);
    if (o.timedOut || o.signal == SIGXCPU || o.signal == SIGKILL) return rejected("the replay ran past its time limit");
    if (o.signal) return rejected("the replay was stopped by signal " + std::to_string(o.signal));
    if (o.exitCode == 65) return rejected("made with data files other than the server's");
    if (o.exitCode == 64) return rejected("the game cannot replay it: " + firstLine(o.errors));

    std::ifstream in(scratch.path / "result.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json r = nlohmann::json::parse(text, nullptr, false);
    // Without its result the replay did not run to the end: bubblewrap or
    // the machine failed, not the run.
    if (!in.is_open() || r.is_discarded() || !r.is_object())
        throw SandboxFault{"the replay left no result (exit " + std::to_string(o.exitCode) +
                           "): " + firstLine(o.errors)};
    try {
        if (o.exitCode != 0 || r.at("verified") != true) {
            std::string why = "it does not replay as recorded";
            for (const auto& d : r.at("differences")) why += ": " + d.get<std::string>();
            return rejected(why);
        }
        if (r.at("retraces").get<std::uint64_t>() > kMaxRetraces)
            return rejected("the run is longer than the table's 20 minutes");
        // Without the card the same keys from the same clock play another
        // game: the table's games are played with it.
        if (r.at("start").at("card") != true)
            return rejected("the run must be played with the sound card (its replay started without one)");
        Verdict v{true, "", r.dump(), {}};
        for (const auto& g : r.at("games")) {
            auto skipped = g.at("skipped").get<std::vector<int>>();
            if (!skipped.empty())
                return rejected("game " + std::to_string(v.games.size() + 1) + " skipped " + levelList(skipped) +
                                " with the hidden keys: the table takes only games played level by level");
            GameRow row;
            row.difficulty = g.at("difficulty").get<std::string>();
            if (!g.at("score").is_null()) row.score = g.at("score").get<int>();
            row.result = g.at("result").get<int>();
            row.levels = g.at("levels").get<int>();
            row.rank = g.at("rank").get<int>();
            row.finished = g.at("finished").get<bool>();
            row.name = g.at("name").get<std::string>();
            row.fingerprint = g.at("fingerprint").get<std::string>();
            if (!isFingerprint(row.fingerprint)) throw SandboxFault{"the replay's result gives a game no fingerprint"};
            v.games.push_back(row);
        }
        return v;
    } catch (const nlohmann::json::exception& e) {
        throw SandboxFault{std::string("the replay's result is not what this verifier reads: ") + e.what()};
    }
}

}  // namespace server
