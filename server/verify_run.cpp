#include "server/verify_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "hosts/session/exit_status.h"
#include "hosts/session/ghost_path.h"
#include "hosts/session/recording.h"
#include "server/reason_text.h"
#include "server/run_checks.h"
#include "server/scratch_folder.h"

namespace server {

namespace {

namespace status = hosts::session::exit_status;

// A run of the table's 20 minutes says what it did in a few kilobytes.
constexpr std::size_t kMaxResultBytes = 1 << 20;

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw SandboxFault{"cannot write " + file.string(), true};
}

// Text without a newline is taken whole, as find then gives npos; at most 200 bytes are kept for
// the reason.
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.substr(0, 200);
}

// What the replay left in its own folder (its result, its ghost): a plain
// file of a size a run of the table's length can make. A link, a FIFO or
// a device in its place is never followed, waited on or read.
std::optional<std::string> readOutput(const std::filesystem::path& file, std::size_t most, const char* what) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const std::string its = std::string("the replay's ") + what;
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw SandboxFault{its + " is not a plain file"};
        throw SandboxFault{its + " cannot be read: " + std::string(std::strerror(errno))};
    }
    struct stat st {};
    std::string text;
    bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && st.st_size <= static_cast<off_t>(most)) {
        char buffer[65536];
        ssize_t n = 0;
        while (text.size() <= most && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0) text.clear();
    }
    ::close(fd);
    if (!plain) throw SandboxFault{its + " is not a plain file"};
    if (text.size() > most || st.st_size > static_cast<off_t>(most))
        throw SandboxFault{its + " is larger than " + std::to_string(most) + " bytes"};
    return text;
}

std::optional<std::string> readResult(const std::filesystem::path& file) {
    return readOutput(file, kMaxResultBytes, "result");
}

// The ghost the replay wrote beside its result, read back as a game would
// read it: the verifier's own headless host makes it, so one missing or
// unreadable is the verifier's fault, never the run's.
std::string readGhostFile(const std::filesystem::path& file) {
    std::optional<std::string> bytes = readOutput(file, hosts::session::kMaxGhostBytes, "ghost");
    if (!bytes) throw SandboxFault{"the replay left no ghost"};
    try {
        hosts::session::readGhost(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    } catch (const hosts::session::GhostError& e) {
        throw SandboxFault{"the replay's ghost is " + e.message};
    }
    return *bytes;
}

Verdict rejected(const std::string& reason) { return Verdict{false, reason, {}, {}}; }

// "level 4", "levels 2 and 3", "levels 1, 2, 3 and 4".
std::string levelList(const std::vector<int>& levels) {
    std::vector<std::string> numbers;
    for (int level : levels) numbers.push_back(std::to_string(level));
    return (levels.size() == 1 ? "level " : "levels ") + listText(numbers, "and");
}

bool isFingerprint(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Verdict verifyRun(const Claim& claim, const VerifierSettings& s, std::string* ghost) {
    Checked checked;
    if (auto why = refusal(claim.recording, s.official, checked)) return rejected(*why);
    if (checked.clockSeconds != claim.clockSeconds) return rejected("the recording's start clock is not its token's");

    RunFolder scratch(s.scratch);
    const std::filesystem::path& folder = scratch.path();
    std::filesystem::create_directory(folder / "data");
    for (const auto& f : s.official)
        if (f.hash) std::filesystem::copy_file(s.dataDir / f.name, folder / "data" / f.name);
    writeFile(folder / "run.rec", claim.recording);
    std::filesystem::path inside = insidePath(s.sandbox, folder);
    Outcome o =
        runSandboxed(s.sandbox, s.headless, folder,
                     {"--data", (inside / "data").string(), "--replay", (inside / "run.rec").string(), "--verify",
                      "--result", (inside / "result.json").string(), "--ghost", (inside / "ghost.bin").string()},
                     s.limits);
    if (o.timedOut || o.signal == SIGXCPU || o.signal == SIGKILL) return rejected("the replay ran past its time limit");
    if (o.signal) return rejected("the replay was stopped by signal " + std::to_string(o.signal));
    if (o.exitCode == status::DataError) return rejected("made with data files other than the server's");
    if (o.exitCode == status::Usage) return rejected("the game cannot replay it: " + firstLine(o.errors));

    std::optional<std::string> text = readResult(folder / "result.json");
    nlohmann::json r = nlohmann::json::parse(text.value_or(""), nullptr, false);
    // Without its result the replay did not run to the end: bubblewrap or
    // the machine failed, not the run.
    if (!text || r.is_discarded() || !r.is_object())
        throw SandboxFault{"the replay left no result (exit " + std::to_string(o.exitCode) +
                           "): " + firstLine(o.errors)};
    try {
        if (o.exitCode != status::Ok || r.at("verified") != true) {
            std::string why = "it does not replay as recorded";
            for (const auto& d : r.at("differences")) why += ": " + d.get<std::string>();
            return rejected(why);
        }
        if (r.at("retraces").get<std::uint64_t>() > kMaxRetraces) return rejected(tooLongReason());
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
        std::string made = readGhostFile(folder / "ghost.bin");
        if (ghost) *ghost = std::move(made);
        return v;
    } catch (const nlohmann::json::exception& e) {
        throw SandboxFault{std::string("the replay's result is not what this verifier reads: ") + e.what()};
    }
}

}  // namespace server
