// The whole path through the programs, on both databases: plumpedal-server
// on a loopback port, a recording made by the headless host at the
// challenge's clock, every refusal the server makes, plumpedal-verifier in
// its sandbox, then the run, its recording, the table and the page.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/throwaway_postgres.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

// The cluster is made on the first call and shared by all tests in this program. Runs on SQLite do
// not call this, so they start no PostgreSQL of their own.
ThrowawayPostgres& postgresForApi() {
    static ThrowawayPostgres cluster;
    return cluster;
}

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;
using nlohmann::json;

// plumpedal-server on a free loopback port, stopped at the end.
class ServerProcess {
public:
    // Does not return before the server has printed its first line, so a test may send requests
    // straight away. The options in `more` come after the fixed ones.
    ServerProcess(const std::string& db, std::vector<std::string> more = {}) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // The server's standard output goes into the pipe, which is how the parent learns the
            // port.
            dup2(out[1], 1);
            close(out[0]);
            std::vector<std::string> args{PLUMPEDAL_SERVER, "--db",     db,           "--data",
                                          kData.string(),   "--listen", "127.0.0.1:0"};
            args.insert(args.end(), more.begin(), more.end());
            std::vector<char*> argv;
            // These pointers lead into the strings of `args`, so that vector must not change any
            // more before execv. The null pointer added after the loop marks the end of the list.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit leaves without running the destructors and exit
            // handlers of the test program, of which this child is a copy.
            _exit(127);
        }
        // Unless the parent closes its own copy of the write end, the read loop below gets no end
        // of file when the server dies early, and would wait without end.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // Port 0 in --listen lets the system choose a free port, and the number after the last
        // colon of the printed line is the one it chose. Without a colon the port stays 0 and the
        // check below shows the line.
        auto colon = line.rfind(':');
        if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
        EXPECT_GT(port_, 0) << line;
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        // Waits until the server is really gone, so it no longer uses the database when the next
        // test drops the schema or the temporary folder is removed.
        waitpid(pid_, nullptr, 0);
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        // The limits, in seconds, make a server that hangs fail the test instead of blocking it.
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The times rise from line to line, and LCtrl is held from 900 to 2400, around the whole press of
// Right. The replay must give a first game of difficulty "easy", which the first test looks for,
// so changes here can reach its expectations.
const std::string kKeys =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
    "2400 release LCtrl\n3000 tap Esc\n3300 tap Enter\n3600 tap Space\n3800 tap Esc\n4000 tap Space\n";

class Api : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") {
            // Skipping in SetUp also keeps the test body from running, so a machine without
            // PostgreSQL still runs the SQLite half.
            if (postgresForApi().url().empty()) GTEST_SKIP() << "no PostgreSQL: " << postgresForApi().whyNot();
            url_ = postgresForApi().url();
            auto db = server::openDatabase(url_);
            // The cluster outlives the single test, so whatever an earlier one stored is dropped
            // with the schema. SQLite needs no such step, as its file lies in a folder belonging
            // to this test.
            db->query("DROP SCHEMA public CASCADE");
            db->query("CREATE SCHEMA public");
        } else {
            url_ = (dir_ / "table.sqlite").string();
        }
    }

    json challenge(httplib::Client& c) {
        auto r = c.Post("/api/challenge", "", "application/json");
        EXPECT_TRUE(r);
        // Without an answer the caller gets a null json value, and the failure is already
        // recorded.
        return r ? json::parse(r->body) : json{};
    }

    // A session recorded by the headless host at that clock, with fresh data.
    std::string recording(const std::string& clock, const std::string& name = "rec") {
        std::filesystem::create_directory(dir_ / name);
        // There is no Snurrbas.hi among the copied files, so the recording notes that file as
        // missing. The "own table" case further down edits exactly that line.
        for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
            std::filesystem::copy_file(kData / f, dir_ / name / f);
        dir_.write("keys", kKeys);
        RunResult r = runHeadless({"--data", (dir_ / name).string(), "--script", (dir_ / "keys").string(), "--clock",
                                   clock, "--record", (dir_ / (name + ".rec")).string()});
        // A session played from this script is expected to end with exit code 1, so 0 counts as a
        // failure here.
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        return readFileBytes(dir_ / (name + ".rec"));
    }

    TempDir dir_;
    std::string url_;
};

TEST_P(Api, ARunIsQueuedVerifiedAndShown) {
    // A rate of 0 means no limit on requests, so the many calls from this one address are not
    // refused.
    ServerProcess server(url_, {"--rate", "0"});
    auto c = server.client();
    json ch = challenge(c);
    // The recording has to start at the clock the challenge gave, since the server refuses one
    // with another start clock.
    std::string rec = recording(ch["clock"]);
    auto posted =
        c.Post(("/api/runs?token=" + ch["token"].get<std::string>() + "&name=%C3%85sa%20B").c_str(), rec, "text/plain");
    // Stops the test when there was no answer, because the next line reads through `posted`.
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 202) << posted->body;
    std::string id = json::parse(posted->body)["id"];
    EXPECT_EQ(json::parse(c.Get(("/api/runs/" + id).c_str())->body)["status"], "queued");

    // The call returns once the verifier has exited, so the run's state can be read right after it
    // without waiting or polling.
    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
    ASSERT_EQ(v.exitCode, 0) << v.errors;
    json run = json::parse(c.Get(("/api/runs/" + id).c_str())->body);
    EXPECT_EQ(run["status"], "verified") << run.dump();
    EXPECT_EQ(run["result"]["games"][0]["difficulty"], "easy");
    // The recording must come back byte for byte as it was posted.
    EXPECT_EQ(c.Get(("/api/runs/" + id + "/recording").c_str())->body, rec);
    json table = json::parse(c.Get("/api/table?difficulty=easy&limit=5")->body);
    ASSERT_EQ(table["runs"].size(), 1u);
    EXPECT_EQ(table["runs"][0]["run"], id);
    EXPECT_EQ(table["runs"][0]["result"], run["result"]["games"][0]["result"]);
    // The query's %C3%85sa%20B is decoded to these UTF-8 bytes. This is the name given with the
    // run; the table's `name`, checked below, is the one from the game's result.
    EXPECT_EQ(run["player"], "\xc3\x85sa B");
    EXPECT_EQ(table["runs"][0]["player"], "\xc3\x85sa B");
    EXPECT_EQ(table["runs"][0]["name"], run["result"]["games"][0]["name"]);

    // A name is shown as text, never as markup.
    auto db = server::openDatabase(url_);
    // The fields are the token, the start clock in seconds after midnight and the expiry in Unix
    // time. 4102444800 is the start of the year 2100, so the token does not run out during the
    // test.
    server::Challenge extra{server::randomToken(), 0, 4102444800};
    server::storeChallenge(*db, extra, "t");
    server::Refusal why;
    // Goes straight to the store, past the server's checks, so "x" can stand as a recording. It is
    // not replayed, because the test claims and finishes the run itself.
    auto other = server::queueRun(*db, extra.token, 0, "x", "t", 1, why);
    ASSERT_TRUE(other) << why.reason;
    ASSERT_TRUE(server::claimRun(*db, "t", 1, 60));
    // Finished under the same "t" that claimed it, with a made-up result whose name holds the
    // characters HTML must escape.
    server::finishRun(*db, *other, "t", {true, "", "{}", {{"easy", 9000, 9000, 4, 1, true, "<b>&\"x", ""}}});
    std::string page = c.Get("/")->body;
    EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;x"), std::string::npos);
    // The ampersand belongs to the searched text, so a <b> tag of the page's own would not make
    // this fail.
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

// Every byte but the unreserved ones as %XX, as a page's encodeURIComponent
// sends a name.
std::string urlEncoded(const std::string& text) {
    std::string out;
    // As unsigned char a byte such as 0xC3 stays positive, as isalnum requires, and prints as two
    // digits instead of being sign-extended. The loop goes by the string's length, so a nul byte
    // is sent too, as %00.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing nul: 0xC3 becomes "%C3".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The player's name given with a run: checked when it is posted (a refusal
// leaves the token), kept composed and trimmed beside the run, and shown
// under `player` in the run and the table, and as text on the page, apart
// from the name typed in the game.
TEST_P(Api, APlayersNameIsCheckedKeptAndShownAsText) {
    // One address posts every name: no client's share holds it back.
    ServerProcess server(
        url_, {"--rate", "0", "--tokens-per-client", "0", "--runs-per-client", "0", "--bytes-per-client", "0"});
    auto c = server.client();
    // One recording serves all cases: its clock of 01:00:00 is the 3600 seconds given to each
    // challenge below.
    const std::string rec = recording("01:00:00");
    auto db = server::openDatabase(url_);
    const std::string nfd = "E\xcc\x81lodie", nfc = "\xc3\x89lodie";  // É as E and U+0301, and as U+00C9
    auto times = [](const std::string& text, int n) {
        std::string out;
        while (n-- > 0) out += text;
        return out;
    };
    const std::string ringA = "a\xcc\x8a", aRing = "\xc3\xa5";  // å as a and U+030A, and as U+00E5
    const std::string rlo = "\xe2\x80\xae", zwj = "\xe2\x80\x8d", lineSeparator = "\xe2\x80\xa8";
    struct Case {
        std::string what, given;
        // Separates a missing name from an empty one: without the parameter the run is accepted
        // and its player is null, while an empty value is refused.
        bool named;  // a name parameter at all
        // An empty refusal means the name is accepted and `kept` is what must be stored. The
        // length limit applies after composing: 24 pairs of a and U+030A become 24 letters and
        // pass, while Z with 30 accents composes only its first and still has 30 characters.
        std::string refusal, kept;
    } cases[] = {
        {"none at all", "", false, "", ""},
        {"empty", "", true, "the name is empty", ""},
        {"only spaces", " \t\xe3\x80\x80 ", true, "the name is empty", ""},
        {"25 characters", times("x", 25), true, "the name is longer than 24 characters", ""},
        {"24 characters", times("x", 24), true, "", times("x", 24)},
        {"24 letters composed from 48", times(ringA, 24), true, "", times(aRing, 24)},
        {"25 letters composed from 50", times(ringA, 25), true, "the name is longer than 24 characters", ""},
        {"trimmed", "  \xc3\x85se\t", true, "", "\xc3\x85se"},
        {"a control byte", "Bo\x01z", true, "the name has a control character (U+0001)", ""},
        {"a nul", std::string("Bo\0b", 4), true, "the name has a control character (U+0000)", ""},
        {"a line feed inside", "Bo\nb", true, "the name has a control character (U+000A)", ""},
        {"delete", "Bob\x7f!", true, "the name has a control character (U+007F)", ""},
        {"a C1 control", "Bob\xc2\x9b", true, "the name has a control character (U+009B)", ""},
        {"an RTL override", "abc" + rlo + "def", true, "the name has a format character (U+202E)", ""},
        {"a zero-width joiner", "Bo" + zwj + "b", true, "the name has a format character (U+200D)", ""},
        {"a line separator", "Bo" + lineSeparator + "b", true, "the name has a line break (U+2028)", ""},
        {"private use", "Bo\xee\x80\x80", true, "the name has a private-use character (U+E000)", ""},
        {"unassigned", "Bo\xcd\xb8", true, "the name has an unassigned character (U+0378)", ""},
        {"a noncharacter", "Bo\xef\xbf\xbf", true, "the name has an unassigned character (U+FFFF)", ""},
        // x with a dot below and one above: the dot above composes with it.
        {"combining marks", "x\xcc\xa3\xcc\x87 y", true, "", "\xe1\xba\x8b\xcc\xa3 y"},
        {"a pile of combining marks", "Z" + times("\xcc\x81", 30), true, "the name is longer than 24 characters", ""},
        {"NFD", nfd, true, "", nfc},
        {"NFC", nfc, true, "", nfc},
        {"a lone byte", "Bo\xff", true, "the name is not UTF-8", ""},
        {"cut short", "Bo\xc3", true, "the name is not UTF-8", ""},
        {"overlong", "Bo\xc0\xaf", true, "the name is not UTF-8", ""},
        {"an encoded surrogate", "Bo\xed\xa0\x80", true, "the name is not UTF-8", ""},
        {"markup", "<b>x</b>", true, "", "<b>x</b>"},
    };
    std::vector<std::pair<std::string, std::string>> kept;  // run, name
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs a token of its own, because an accepted run uses its token up.
        server::Challenge ch{server::randomToken(), 3600, 4102444800};
        server::storeChallenge(*db, ch, "t");
        std::string target = "/api/runs?token=" + ch.token + (k.named ? "&name=" + urlEncoded(k.given) : "");
        auto r = c.Post(target.c_str(), rec, "text/plain");
        ASSERT_TRUE(r);
        if (!k.refusal.empty()) {
            EXPECT_EQ(r->status, 400) << r->body;
            EXPECT_EQ(json::parse(r->body)["error"], k.refusal);
            // The token is still the run's.
            target = "/api/runs?token=" + ch.token + "&name=Again";
            // The same token with a good name is now accepted, which it could not be if the
            // refusal had spent it.
            r = c.Post(target.c_str(), rec, "text/plain");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 202) << r->body;
            continue;
        }
        ASSERT_EQ(r->status, 202) << r->body;
        std::string id = json::parse(r->body)["id"];
        json run = json::parse(c.Get(("/api/runs/" + id).c_str())->body);
        EXPECT_EQ(run["player"], k.named ? json(k.kept) : json(nullptr));
        if (k.named) kept.emplace_back(id, k.kept);
    }
    // Each kept one verified as a game of its own, so that the table lists them all.
    while (server::claimRun(*db, "t", 1, 60)) {}
    // The loop above claims all queued runs, the "Again" ones included, but only those in `kept`
    // are finished, so only they reach the table. The last field differs in its final letter, 'a'
    // for the first run, 'b' for the second, which makes each a game of its own.
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_TRUE(server::finishRun(
            *db, kept[i].first, "t",
            {true, "", "{}", {{"easy", 100, 100, 1, 0, false, "IN GAME", std::string(31, 'a') + char('a' + i)}}}));
    json table = json::parse(c.Get("/api/table?difficulty=easy&limit=100")->body);
    // A multiset, because the NFD and the NFC case are both kept as the same name and a plain set
    // would hide it if one of the two rows were missing.
    std::multiset<std::string> listed, expected;
    for (const json& row : table["runs"]) {
        // A row without a player has null here, which cannot be read as a string.
        if (row["player"].is_null()) continue;
        listed.insert(row["player"].get<std::string>());
        EXPECT_EQ(row["name"], "IN GAME");
    }
    for (const auto& [id, name] : kept) expected.insert(name);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(expected.count(nfc), 2u) << "both spellings are kept as one";

    std::string page = c.Get("/")->body;
    EXPECT_NE(page.find("<td>&lt;b&gt;x&lt;/b&gt;</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
    EXPECT_NE(page.find("<td>" + nfc + "</td>"), std::string::npos);
    // The decomposed spelling must not appear anywhere, as the name is composed before it is kept.
    EXPECT_EQ(page.find(nfd), std::string::npos);
}

// The sandbox gives the replay a /tmp of its own: a replayer kept under the
// system's /tmp (a build or a clone there) is still found inside it.
TEST_P(Api, AReplayerUnderTheSystemsTmpVerifiesInTheSandbox) {
    std::string folder = "/tmp/plumpedal-replayer-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so `folder` holds the path of the new
    // directory from here on.
    ASSERT_TRUE(mkdtemp(folder.data()));
    // Removes the folder when the test ends, also when an ASSERT returns early. Being declared
    // before the server, it is destroyed after it.
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    const std::filesystem::path replayer = std::filesystem::path(folder) / "plumpedal-headless";
    std::filesystem::copy_file(PLUMPEDAL_HEADLESS, replayer);
    ServerProcess server(url_, {"--rate", "0"});
    auto c = server.client();
    json ch = challenge(c);
    auto posted =
        c.Post(("/api/runs?token=" + ch["token"].get<std::string>()).c_str(), recording(ch["clock"]), "text/plain");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 202) << posted->body;
    std::string id = json::parse(posted->body)["id"];
    // --headless points the verifier at the copy under /tmp, so the run can be verified only if
    // the sandbox makes that file visible inside.
    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once", "--headless",
                                                  replayer.string(), "--sandbox", "bwrap"});
    ASSERT_EQ(v.exitCode, 0) << v.errors;
    json run = json::parse(c.Get(("/api/runs/" + id).c_str())->body);
    EXPECT_EQ(run["status"], "verified") << run.dump();
}

TEST_P(Api, EveryBadRequestIsRefusedWithItsReason) {
    ServerProcess server(url_, {"--rate", "0"});
    auto c = server.client();
    json ch = challenge(c);
    std::string clock = ch["clock"], token = ch["token"];
    std::string rec = recording(clock);
    // A valid clock that is certain to differ from the challenge's, even if that happens to be
    // 00:00:01.
    std::string otherClock = clock == "00:00:01" ? "00:00:02" : "00:00:01";
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string t = rec;
        auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // If `from` is not in the recording, `at` is npos and replace throws, so a changed format
        // ends the test instead of posting an unedited recording.
        return t.replace(at, from.size(), to);
    };
    // 46 characters are the 14 of "file Game.mod " and the 32 of the hash after it, so the edit
    // replaces the entry in full.
    std::string gameMod = rec.substr(rec.find("file Game.mod "), 46);
    struct Case {
        std::string what, token, body;
        int status;
        // Only a part of the answer that has to appear in it. An empty one means the status alone
        // is checked, as for the oversized body.
        std::string reason;
    } cases[] = {
        {"no token", "", rec, 400, "no token"},
        {"unknown token", server::randomToken(), rec, 404, "unknown token"},
        {"empty body", token, "", 400, "the body is empty"},
        {"binary body", token, std::string("clock \x01\xff", 8), 400, "not a recording's text"},
        {"not a recording", token, "hello\n", 400, "not a recording"},
        {"cut short", token, rec.substr(0, rec.find("result ")), 400, "cut short"},
        {"other data", token, edited(gameMod, "file Game.mod 00000000000000000000000000000000"), 400, "Game.mod other"},
        // Named by its hash alone, as a recording of the older format names it.
        {"own table", token,
         edited("file Snurrbas.hi missing\nhiscore-bytes missing", "file Snurrbas.hi 00000000000000000000000000000000"),
         400, "default hi-score table"},
        {"too long", token, edited("clock", "until 9000000\nclock"), 400, "longer than"},
        {"other clock", token, edited("clock " + clock, "clock " + otherClock), 400, "start clock"},
        {"oversized", token, std::string(300 * 1024, 'a'), 413, ""},
    };
    // Most cases post with the same token, one after another, so a refusal that used it up would
    // make the cases after it fail with another reason.
    for (const Case& k : cases) {
        auto r = c.Post(("/api/runs?token=" + k.token).c_str(), k.body, "text/plain");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        if (!k.reason.empty()) {
            EXPECT_NE(r->body.find(k.reason), std::string::npos) << k.what << ": " << r->body;
        }
    }
    // None of them took the token; the good recording does, once.
    EXPECT_EQ(c.Post(("/api/runs?token=" + token).c_str(), rec, "text/plain")->status, 202);
    // The same recording is posted again, so only the spent token can be the reason for the 409.
    auto again = c.Post(("/api/runs?token=" + token).c_str(), rec, "text/plain");
    EXPECT_EQ(again->status, 409);
    // A token of the recording's clock past its time.
    const auto seconds = static_cast<std::uint32_t>(std::stoi(clock.substr(0, 2)) * 3600 +
                                                    std::stoi(clock.substr(3, 2)) * 60 + std::stoi(clock.substr(6, 2)));
    // An expiry of 1 is one second into 1970, long past. The clock is the recording's own, for
    // instance 3723 seconds for 01:02:03, so the start clock cannot be what is refused.
    server::Challenge late{server::randomToken(), seconds, 1};
    ASSERT_FALSE(server::storeChallenge(*server::openDatabase(url_), late, "t"));
    auto expired = c.Post(("/api/runs?token=" + late.token).c_str(), rec, "text/plain");
    EXPECT_EQ(expired->status, 410);
    EXPECT_EQ(json::parse(expired->body)["error"], "the token has expired");
    const std::pair<std::string, std::string> bad[] = {
        {"/api/table?difficulty=nightmare", "difficulty: easy, hard or impossible"},
        {"/api/table?limit=0", "limit: a number from 1 to 100"},
        {"/api/table?limit=1000", "limit: a number from 1 to 100"},
        {"/api/table?limit=-1", "limit: a number from 1 to 100"},
        {"/api/runs/0123", "no such page"},
    };
    for (const auto& [address, reason] : bad) {
        auto r = c.Get(address.c_str());
        // A bad parameter of the table is a 400, while an address that leads to no page is a 404.
        EXPECT_EQ(r->status, address.starts_with("/api/table") ? 400 : 404) << address;
        EXPECT_EQ(json::parse(r->body)["error"], reason) << address;
    }
    // This id has the form of a real one but belongs to no run, unlike the short 0123 above, which
    // is not even taken for a run's address.
    EXPECT_EQ(c.Get(("/api/runs/" + server::randomToken()).c_str())->status, 404);
}

// A recording the server accepts but whose replay differs is the
// verifier's to reject, with the difference named.
TEST_P(Api, AReplayThatDiffersIsRejected) {
    ServerProcess server(url_, {"--rate", "0"});
    auto c = server.client();
    json ch = challenge(c);
    std::string rec = recording(ch["clock"]);
    // "result screen " is 14 characters long, so `at` is the first character of the recorded
    // screen value, and the next line swaps it for a different one.
    auto at = rec.find("result screen ") + 14;
    rec[at] = rec[at] == '0' ? '1' : '0';
    auto posted = c.Post(("/api/runs?token=" + ch["token"].get<std::string>()).c_str(), rec, "text/plain");
    // The server takes the run although its result is altered, because it does not replay
    // recordings itself.
    ASSERT_EQ(posted->status, 202);
    std::string id = json::parse(posted->body)["id"];
    // The verifier exits with 0 here too: rejecting a run is a normal outcome, not a failure of
    // the program.
    ASSERT_EQ(runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"}).exitCode, 0);
    json run = json::parse(c.Get(("/api/runs/" + id).c_str())->body);
    EXPECT_EQ(run["status"], "rejected");
    EXPECT_NE(run["reason"].get<std::string>().find("the final screen differs"), std::string::npos) << run.dump();
    EXPECT_TRUE(json::parse(c.Get("/api/table")->body)["runs"].empty());
}

TEST_P(Api, AnAddressOverItsRateIsRefused) {
    ServerProcess server(url_, {"--rate", "3"});
    auto c = server.client();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Post("/api/challenge", "", "application/json")->status, 200);
    auto r = c.Post("/api/challenge", "", "application/json");
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(json::parse(r->body)["error"], "too many requests from this address: try again in a minute");
    // The three challenges used up the address's share for the table as well, so the limit is
    // counted over all these requests together and not by path.
    EXPECT_EQ(c.Get("/api/table")->status, 429);
}

// Behind a proxy the client is the last X-Forwarded-For entry, the lines
// read in order as one list: a proxy that adds a line of its own (or a
// client that sent one) does not make a new client of the same address.
TEST_P(Api, BehindAProxyTheLastForwardedEntryOfAllItsLinesIsTheClient) {
    ServerProcess server(url_, {"--rate", "1", "--trust-proxy"});
    auto c = server.client();
    auto ask = [&](httplib::Headers lines) {
        // 0 stands for no answer at all and matches none of the expected statuses.
        auto r = c.Get("/api/table", lines);
        return r ? r->status : 0;
    };
    using H = httplib::Headers;
    // With a rate of 1 the first request of a client passes and its second is refused, so each
    // status below tells whether the server took the sender for a known client.
    EXPECT_EQ(ask(H{{"X-Forwarded-For", "198.51.100.1"}, {"X-Forwarded-For", "192.0.2.9"}}), 200);
    // The same last entry, with another first line, and the list in one line.
    EXPECT_EQ(ask(H{{"X-Forwarded-For", "198.51.100.2, 198.51.100.3"}, {"X-Forwarded-For", " 192.0.2.9 "}}), 429);
    // The whole list in a single line must name the same client as the two separate lines did.
    EXPECT_EQ(ask(H{{"X-Forwarded-For", "198.51.100.1, 192.0.2.9"}}), 429);
    // Another last entry is another client.
    EXPECT_EQ(ask(H{{"X-Forwarded-For", "192.0.2.9"}, {"X-Forwarded-For", "192.0.2.10"}}), 200);
}

// Each TEST_P runs once for each value. The strings are also what SetUp compares with and what the
// last function uses as the test's name, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, Api, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
