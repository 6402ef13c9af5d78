// What the verifier does when it fails on one run, on both databases: a
// file-system error, a replay that leaves no result or leaves something
// else in its place. Each ends that run's attempt alone: the run goes back
// to the queue at once with the reason said, the verifier goes on, and
// nothing is left in its scratch folder, which is its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "server/random_token.h"
#include "server/run_checks.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
namespace fs = std::filesystem;

constexpr std::uint32_t kClock = 10 * 3600 + 20 * 60 + 30;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The one replay folder with a `started` in it, anywhere under `root`.
fs::path startedIn(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == "started") return it->path().parent_path();
    return {};
}

class VerifierFaults : public MigratedTable {
protected:
    void SetUp() override {
        MigratedTable::SetUp();
        if (IsSkipped()) return;
        fs::create_directory(tmp_);
    }

    // The recording of a short session, queued under a challenge of its clock.
    std::string queued() {
        if (recording_.empty()) recording_ = recordRun(dir_.path(), server::clockText(kClock), "recorded");
        server::Challenge c{server::randomToken(), kClock, std::time(nullptr) + 3600};
        server::storeChallenge(*db_, c, "test");
        server::Refusal why;
        auto id = server::queueRun(*db_, c.token, kClock, recording_, "test", std::time(nullptr), why);
        EXPECT_TRUE(id) << why.reason;
        return id.value_or("");
    }

    // Its status, and whether a worker holds it.
    std::string state(const std::string& id) {
        auto rows = db_->query("SELECT status, worker FROM runs WHERE id = ?1", {id});
        return rows.empty() ? "lost" : rows[0][0].value_or("") + (rows[0][1] ? " held" : "");
    }

    // plumpedal-verifier with these options, the temporary folder `tmp_`.
    std::unique_ptr<Process> verifier(const std::vector<std::string>& more, std::vector<std::string> env = {}) {
        std::vector<std::string> args{PLUMPEDAL_VERIFIER, "--db", url_, "--data", kData.string()};
        args.insert(args.end(), more.begin(), more.end());
        env.push_back("TMPDIR=" + tmp_.string());
        return std::make_unique<Process>(args, log_, env);
    }

    // Its exit status, or -1 when it did not end within a minute (then killed).
    int ended(Process& p) {
        if (waitFor(60, [&] { return !p.running(); })) return p.wait();
        p.kill(SIGKILL);
        return -1;
    }

    std::string log() { return readFileBytes(log_); }

    std::string recording_;
    const fs::path tmp_ = dir_ / "tmp", log_ = dir_ / "verifier.log";
};

// Whatever the replay leaves, the verifier neither waits on it nor reads
// past a plain file of a result's size: the run goes back, said why.
TEST_P(VerifierFaults, AReplayThatLeavesNoResultSendsItsRunBack) {
    struct Case {
        const char* hostile;
        const char* reason;
    } cases[] = {
        {"fifo-result", "the replay's result is not a plain file"},  // before: waited on it for ever
        {"fifo-stderr", "the replay left no result"},  // before: waited on its standard error
        {"", "the replay left no result"},
        {"link-result", "the replay's result is not a plain file"},  // before: read /dev/zero until memory ran out
        {"big-result", "the replay's result is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        fs::remove(log_);
        std::string id = queued();
        auto v = verifier({"--once", "--sandbox", "none", "--headless", PLUMPEDAL_HOSTILE_REPLAY},
                          {std::string("PLUMPEDAL_HOSTILE=") + c.hostile});
        ASSERT_EQ(ended(*v), 70) << log();
        EXPECT_NE(log().find("run " + id + ": " + c.reason), std::string::npos) << log();
        EXPECT_NE(log().find("it goes back to the queue"), std::string::npos) << log();
        EXPECT_EQ(state(id), "queued");
        // The replay ran and left nothing: it may be the run's doing, so the attempt counts.
        EXPECT_EQ(log().find("own failure"), std::string::npos) << log();
        EXPECT_EQ(db_->query("SELECT attempts FROM runs WHERE id = ?1", {id})[0][0], "1");
        EXPECT_EQ(entries(tmp_), std::vector<std::string>{}) << "left in the temporary folder";
        db_->query("DELETE FROM runs WHERE id = ?1", {id});
    }
}

// A data file that cannot be copied (a FIFO fed once, when the verifier
// reads the data at its start) makes copying it into the replay's folder
// a file-system error; the verifier used to end there with std::terminate,
// its run held for the lease. Now the run goes back at once and is
// verified by the same verifier once the file is a plain one again.
TEST_P(VerifierFaults, AFileSystemErrorSendsTheRunBackAndTheVerifierGoesOn) {
    const fs::path data = dir_ / "data";
    fs::create_directory(data);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt"}) fs::copy_file(kData / f, data / f);
    ASSERT_EQ(::mkfifo((data / "Kv.Pcx").c_str(), 0600), 0);
    std::string id = queued();
    std::vector<std::string> args{PLUMPEDAL_VERIFIER, "--db", url_, "--data", data.string(), "--sandbox", "none"};
    Process v(args, log_, {"TMPDIR=" + tmp_.string()});

    int out = -1;
    ASSERT_TRUE(waitFor(60, [&] {
        out = ::open((data / "Kv.Pcx").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // once the verifier reads it
        return out >= 0 || !v.running();
    })) << log();
    ASSERT_GE(out, 0) << log();
    ::fcntl(out, F_SETFL, 0);
    std::string picture = readFileBytes(kData / "Kv.Pcx");
    ASSERT_EQ(::write(out, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    ::close(out);

    ASSERT_TRUE(waitFor(60, [&] { return log().find("goes back to the queue") != std::string::npos; })) << log();
    EXPECT_NE(log().find("run " + id + ": filesystem error: cannot copy file"), std::string::npos) << log();
    // The verifier's own failure: the run keeps all its attempts, however
    // often this verifier fails on it before the file is mended.
    EXPECT_NE(log().find("it goes back to the queue (this verifier's own failure)"), std::string::npos) << log();
    EXPECT_TRUE(v.running()) << log();
    fs::copy_file(kData / "Kv.Pcx", dir_ / "Kv.Pcx");
    fs::rename(dir_ / "Kv.Pcx", data / "Kv.Pcx");
    EXPECT_TRUE(waitFor(60, [&] { return state(id) == "verified"; })) << state(id) << "\n" << log();
    EXPECT_TRUE(v.running()) << log();
    v.kill(SIGTERM);
    EXPECT_EQ(v.wait(), 0) << log();
    EXPECT_EQ(entries(tmp_), std::vector<std::string>{}) << "left in the temporary folder";
}

// By default the scratch is a private folder of its own in the temporary
// folder, gone when it stops; --scratch DIR is used as it is, for one
// verifier at a time, and what a killed verifier left there goes. Each
// replay plays in a folder of its own in it.
TEST_P(VerifierFaults, TheScratchFolderIsItsOwn) {
    const fs::path given = dir_ / "scratch", go = dir_ / "go";
    fs::create_directories(given / "run-left" / "deeper");
    dir_.write("scratch/kept", "not the verifier's");
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "its own" : "--scratch");
        fs::remove(go);
        std::string id = queued();
        std::vector<std::string> args{"--once", "--sandbox", "none", "--headless", PLUMPEDAL_HOSTILE_REPLAY};
        if (!own) args.insert(args.end(), {"--scratch", given.string()});
        auto v = verifier(args, {"PLUMPEDAL_GO=" + go.string()});
        fs::path run;
        ASSERT_TRUE(waitFor(60, [&] { return !(run = startedIn(own ? tmp_ : given)).empty() || !v->running(); }));
        ASSERT_FALSE(run.empty()) << log();
        EXPECT_EQ(run.filename().string().substr(0, 4), "run-");
        if (own) {
            ASSERT_EQ(entries(tmp_).size(), 1u);
            EXPECT_EQ(run.parent_path().parent_path(), tmp_);
            EXPECT_EQ(run.parent_path().filename().string().substr(0, 19), "plumpedal-verifier-");
            struct stat st {};
            ASSERT_EQ(::stat(run.parent_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(run.parent_path(), given);
            EXPECT_EQ(entries(tmp_), std::vector<std::string>{});
            EXPECT_EQ(entries(given), (std::vector<std::string>{"kept", run.filename().string()}));
            RunResult second = runProgram(
                PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once", "--scratch", given.string()});
            EXPECT_EQ(second.exitCode, 73);
            EXPECT_NE(second.errors.find("another verifier uses it"), std::string::npos) << second.errors;
        }
        dir_.write("go", "");
        EXPECT_EQ(ended(*v), 70) << log();
        EXPECT_EQ(state(id), "queued");
        EXPECT_EQ(entries(tmp_), std::vector<std::string>{});
        if (!own) {
            EXPECT_EQ(entries(given), std::vector<std::string>{"kept"});
        }
        db_->query("DELETE FROM runs WHERE id = ?1", {id});
    }
    for (const std::string& bad : {(dir_ / "missing").string(), (dir_ / "scratch" / "kept").string()}) {
        RunResult r = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--scratch", bad});
        EXPECT_EQ(r.exitCode, 73) << bad;
        EXPECT_NE(r.errors.find("is not a folder"), std::string::npos) << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, VerifierFaults, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
