// The headless host as a client of the online table, against a real
// server and verifier on loopback (SQLite): a challenge, a run recorded
// from its clock and submitted under a name, verified (0); a run the
// verifier rejects and one the server refuses (1, the reason on stderr); a
// table that is down (69). Against tables that talk nonsense (a small
// server of the test's own): every answer is checked, capped and timed.
// Addresses other than http on loopback or https are refused before
// anything is sent (64).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "hosts/session/exit_status.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;
namespace status = hosts::session::exit_status;

// plumpedal-headless with these arguments: its exit status, standard
// output and standard error.
struct Ran {
    int exitCode;
    std::string out, errors;
};

// Runs the program to its end and gathers what it said. Standard output is read through
// firstLine() before the wait, so `out` holds what that call returns; standard error goes to a
// file in `dir` and is read once the program has ended.
Ran headless(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{PLUMPEDAL_HEADLESS};
    all.insert(all.end(), args.begin(), args.end());
    std::filesystem::path errors = dir / "headless.err";
    // Calls in the same directory share this file: without the removal, an earlier run's message
    // could satisfy a later check.
    std::filesystem::remove(errors);
    Process p(all, errors, {}, true);
    std::string out = p.firstLine();
    int code = p.wait();
    return {code, out, readFileBytes(errors)};
}

// A loopback port nothing listens on.
int closedPort() {
    // Binding to port 0 lets the kernel pick a free port, and getsockname tells which. The socket
    // never listens and is closed before the return, so a connection to that port is refused
    // unless another process takes it in between.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// A server and a verifier on an empty database of their own for each test, which is why the tests
// can expect place 1. Members are destroyed in reverse order, so the verifier and the server go
// before the directory they work in.
class AgainstRealTable : public ::testing::Test {
protected:
    void SetUp() override {
        url_ = emptyDatabase("sqlite", dir_.path(), skip_);
        server_ = std::make_unique<ServerProcess>(url_, dir_.path());
        // A server that did not come up has no port; the fatal assertion in SetUp keeps the test
        // body from running against nothing.
        ASSERT_GT(server_->port(), 0) << readFileBytes(dir_ / "server.log");
        verifier_ = startVerifier(url_, dir_ / "verifier");
        table_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }
    // Draws a challenge through the program, not over HTTP as the helper of the same name in
    // table_test does. Output that is no JSON object fails the expectations and gives empty
    // strings back, so the caller's conversions to string still work and the test goes on to
    // report.
    json challenge() {
        Ran c = headless(dir_, {"--challenge", "--table", table_});
        EXPECT_EQ(c.exitCode, status::Ok) << c.errors;
        // With exceptions off, bad JSON gives a discarded value, for which is_object() is false,
        // so the test fails with the output shown instead of throwing.
        json j = json::parse(c.out, nullptr, false);
        EXPECT_TRUE(j.is_object() && j["token"].is_string() && j["clock"].is_string()) << c.out;
        return j.is_object() ? j : json{{"token", ""}, {"clock", ""}};
    }
    TempDir dir_;
    std::string skip_, url_, table_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<Process> verifier_;
};

TEST_F(AgainstRealTable, ARunFromTheChallengesClockIsVerifiedWithItsPlace) {
    json c = challenge();
    recordRun(dir_.path(), c["clock"], "run");
    // The slash after the address is deliberate: the other submissions go without it, and both
    // forms must reach the same paths. The name has letters outside ASCII, so it has to survive
    // the command line and the query.
    Ran s = headless(dir_, {"--submit", (dir_ / "run.rec").string(), "--table", table_ + "/", "--token", c["token"],
                            "--name", "Åse på tur"});
    ASSERT_EQ(s.exitCode, status::Ok) << s.errors << readFileBytes(dir_ / "verifier" / "verifier.log");
    // The sentence for a person goes to standard error and the verdict as JSON to standard output;
    // the two are checked apart.
    EXPECT_NE(s.errors.find("Verified: place 1 online (easy"), std::string::npos) << s.errors;
    json verdict = json::parse(s.out, nullptr, false);
    ASSERT_TRUE(verdict.is_object()) << s.out;
    EXPECT_EQ(verdict["status"], "verified");
    ASSERT_EQ(verdict["games"].size(), 1u) << s.out;
    EXPECT_EQ(verdict["games"][0]["place"], 1);
    // The server lists it as the verdict said.
    auto client = server_->client();
    auto run = client.Get(("/api/runs/" + verdict["id"].get<std::string>()).c_str());
    ASSERT_TRUE(run && run->status == 200);
    EXPECT_EQ(json::parse(run->body)["status"], "verified");

    // The token was taken: the same run again is refused, with the reason.
    Ran again = headless(dir_, {"--submit", (dir_ / "run.rec").string(), "--table", table_, "--token", c["token"]});
    // A token is good for one run. This second submission differs only in the slash and in leaving
    // out the name, so the refusal comes from the token and its reason must say so.
    EXPECT_EQ(again.exitCode, status::Failure);
    EXPECT_NE(again.errors.find("used"), std::string::npos) << again.errors;
}

// The challenge carries its day, and a run from its clock gets two places: one on the whole table
// and one among that day's runs. Both are 1 here, as the database starts empty.
TEST_F(AgainstRealTable, ADailyRunIsPlacedOnTheDaysTableToo) {
    Ran c = headless(dir_, {"--challenge", "--daily", "--table", table_});
    ASSERT_EQ(c.exitCode, status::Ok) << c.errors;
    json d = json::parse(c.out, nullptr, false);
    ASSERT_TRUE(d.is_object() && d["daily"].is_string() && d["clock"].is_string()) << c.out;
    recordRun(dir_.path(), d["clock"], "daily");
    Ran s = headless(
        dir_, {"--submit", (dir_ / "daily.rec").string(), "--table", table_, "--token", d["token"], "--name", "Dag"});
    ASSERT_EQ(s.exitCode, status::Ok) << s.errors << readFileBytes(dir_ / "verifier" / "verifier.log");
    EXPECT_NE(s.errors.find("Verified: place 1 online, 1 today (easy"), std::string::npos) << s.errors;
    json verdict = json::parse(s.out, nullptr, false);
    ASSERT_TRUE(verdict.is_object()) << s.out;
    // The day comes back in the verdict, and must be the one the challenge named, not one worked
    // out anew.
    EXPECT_EQ(verdict["daily"], d["daily"]);
    ASSERT_EQ(verdict["games"].size(), 1u) << s.out;
    EXPECT_EQ(verdict["games"][0]["dayPlace"], 1);
}

// Two ways to fail with the same exit status. The forged run is accepted and queued, and its
// verdict comes later as JSON on standard output; the late one is turned down when it is posted,
// so its only trace is the message on standard error.
TEST_F(AgainstRealTable, ARunTheVerifierRejectsOrTheServerRefusesExitsOneWithTheReason) {
    // The result lines say another screen than the replay shows.
    json c = challenge();
    std::string text = recordRun(dir_.path(), c["clock"], "run");
    auto at = text.find("result screen ");
    ASSERT_NE(at, std::string::npos);
    // "result screen " is 14 characters long, so `at` now points to the first character of the
    // value. A '0' becomes '1' and anything else becomes '0', so the text differs from what was
    // recorded whatever the run ended on.
    at += 14;
    text[at] = text[at] == '0' ? '1' : '0';
    dir_.write("forged.rec", text);
    Ran r = headless(dir_, {"--submit", (dir_ / "forged.rec").string(), "--table", table_, "--token", c["token"],
                            "--name", "Forger"});
    EXPECT_EQ(r.exitCode, status::Failure) << r.errors;
    EXPECT_NE(r.errors.find("Rejected by the online table: "), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("screen"), std::string::npos) << r.errors;
    EXPECT_EQ(json::parse(r.out, nullptr, false).value("status", ""), "rejected") << r.out;

    // From another clock than the challenge's: refused before it is queued.
    json other = challenge();
    // Takes 00:00:01, or 00:00:02 should the challenge have drawn that very second, so the
    // recording's clock is never the challenge's.
    std::string elsewhere = other["clock"] == "00:00:01" ? "00:00:02" : "00:00:01";
    recordRun(dir_.path(), elsewhere, "late");
    Ran late = headless(dir_, {"--submit", (dir_ / "late.rec").string(), "--table", table_, "--token", other["token"]});
    EXPECT_EQ(late.exitCode, status::Failure) << late.errors;
    EXPECT_NE(late.errors.find("the online table refused the run: "), std::string::npos) << late.errors;
    EXPECT_NE(late.errors.find("clock"), std::string::npos) << late.errors;
}

TEST(TableClient, ATableThatIsDownExitsSixtyNine) {
    TempDir dir;
    std::string down = "http://127.0.0.1:" + std::to_string(closedPort());
    Ran c = headless(dir, {"--challenge", "--table", down});
    EXPECT_EQ(c.exitCode, status::Unavailable);
    EXPECT_NE(c.errors.find("no connection"), std::string::npos) << c.errors;
    EXPECT_TRUE(c.out.empty()) << c.out;
    dir.write("run.rec", "format 2\n");
    // The token has the right form and the name is allowed: the arguments pass their checks, and
    // only the missing connection is left to fail.
    Ran s = headless(dir, {"--submit", (dir / "run.rec").string(), "--table", down, "--token", std::string(32, 'a'),
                           "--name", "Nobody"});
    EXPECT_EQ(s.exitCode, status::Unavailable);
    EXPECT_NE(s.errors.find("could not be reached"), std::string::npos) << s.errors;
}

// A table of the test's own that answers what each case asks for, and
// counts what it was asked.
class FakeTable {
public:
    // The port is bound before the thread starts, so url() is right from the beginning. The wait
    // matters at both ends: the program finds a server that is listening, and stop() in the
    // destructor finds one that is running. Handlers are added after this, so a test must set them
    // before it runs the program.
    FakeTable() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes listen_after_bind() return, which ends the thread; without it the join would
    // wait for ever.
    ~FakeTable() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    httplib::Server& server() { return server_; }
    // Atomic because handlers count on the server's threads while the test reads on its own.
    std::atomic<int> asked{0};
    // A plain string: read it only after the program that made the request has ended.
    std::string lastTarget;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Whatever is wrong with the answer, the outcome has one shape: the exit status of a table that is
// unavailable, a reason on standard error and nothing on standard output, so a script never picks
// up half a challenge.
TEST(TableClient, EveryAnswerIsCheckedCappedAndTimed) {
    struct Case {
        const char* what;
        int status;
        std::string body, type;
        int delayMs;
        const char* said;
    };
    // A token of the right form, so that the cases using it can fail only by their clock or their
    // delay.
    const std::string token(32, 'b');
    const std::vector<Case> cases = {
        {"not JSON", 200, "token=x", "text/plain", 0, "not a challenge"},
        {"JSON of no challenge", 200, R"({"token": 5, "clock": "12:00:00"})", "application/json", 0, "not a challenge"},
        {"a token that is no token", 200, R"({"token": "<b>", "clock": "12:00:00"})", "application/json", 0,
         "not a challenge"},
        {"no time of day", 200, R"({"token": ")" + token + R"(", "clock": "25:00:00"})", "application/json", 0,
         "not a challenge"},
        {"half a megabyte", 200, std::string(600 * 1024, ' '), "application/json", 0, "longer than any"},
        {"too slow", 200, R"({"token": ")" + token + R"(", "clock": "12:00:00"})", "application/json", 2600,
         "did not answer within 2 s"},
        {"no table at all", 404, "nothing", "text/plain", 0, "no online table at this address"},
        {"busy, in its own words", 503, R"({"error": "busy\u0007 now"})", "application/json", 0, "busy  now"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        FakeTable fake;
        fake.server().Post("/api/challenge", [&](const httplib::Request&, httplib::Response& res) {
            // Sleeping in the handler holds back the whole answer, headers too, so the client has
            // accepted a connection but no reply.
            if (k.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(k.delayMs));
            res.status = k.status;
            res.set_content(k.body, k.type.c_str());
        });
        Ran c = headless(dir, {"--challenge", "--table", fake.url()});
        EXPECT_EQ(c.exitCode, status::Unavailable) << c.out;
        EXPECT_NE(c.errors.find(k.said), std::string::npos) << c.errors;
        EXPECT_TRUE(c.out.empty()) << c.out;
    }
}

// A daily challenge asked of a table of before (which draws an ordinary
// one) or answered with no day is none.
TEST(TableClient, ADailyChallengeWithoutItsDayIsNone) {
    const std::string token(32, 'b');
    // Each fragment goes in after the clock of an otherwise good challenge: no day at all, a day
    // without its leading zeros, and a number where a string belongs. The last gives "clock":
    // "12:00:00", "daily": 20270104.
    for (const std::string& day :
         {std::string(), std::string(R"(, "daily": "2027-1-4")"), std::string(R"(, "daily": 20270104)")}) {
        SCOPED_TRACE(day);
        TempDir dir;
        FakeTable fake;
        fake.server().Post("/api/challenge", [&](const httplib::Request& req, httplib::Response& res) {
            // The day must have been asked for as well, or the refusal would prove nothing about
            // the answer.
            EXPECT_EQ(req.get_param_value("daily"), "1");
            res.set_content(R"({"token": ")" + token + R"(", "clock": "12:00:00")" + day + "}", "application/json");
        });
        Ran c = headless(dir, {"--challenge", "--daily", "--table", fake.url()});
        EXPECT_EQ(c.exitCode, status::Unavailable) << c.out;
        EXPECT_NE(c.errors.find("no challenge of the day"), std::string::npos) << c.errors;
        EXPECT_TRUE(c.out.empty()) << c.out;
    }
}

// Follows one submission through its three kinds of request: the post, the questions about the run
// until it has a verdict, and the table from which its place is read. The fake table keeps both
// the decoded name and the raw target, since the decoded one alone would not show how it was sent.
TEST(TableClient, TheNameGoesURLEncodedAndTheVerdictIsFollowed) {
    TempDir dir;
    FakeTable fake;
    const std::string id(32, 'c');
    std::string name;
    int asks = 0;
    fake.server().Post("/api/runs", [&](const httplib::Request& req, httplib::Response& res) {
        name = req.get_param_value("name");
        fake.lastTarget = req.target;
        res.status = 202;
        res.set_content(R"({"id": ")" + id + R"(", "status": "queued"})", "application/json");
    });
    fake.server().Get("/api/runs/" + id, [&](const httplib::Request&, httplib::Response& res) {
        // Queued twice, then a verdict with a nonsense game among good ones.
        res.set_content(++asks < 3 ? R"({"id": ")" + id + R"(", "status": "queued"})"
                                   : R"({"id": ")" + id +
                                         R"(", "status": "verified", "result": {"games": [{"difficulty": "hard",
                                         "result": 230}, {"difficulty": "<script>", "result": 1}, "x"]}})",
                        "application/json");
    });
    fake.server().Get("/api/table", [&](const httplib::Request& req, httplib::Response& res) {
        // Of the three entries in the verdict only the first is a game with a known difficulty, so
        // the table may be asked for "hard" and for nothing else.
        EXPECT_EQ(req.get_param_value("difficulty"), "hard");
        res.set_content(
            R"({"difficulty": "hard", "runs": [{"run": ")" + std::string(32, 'd') + R"("}, {"run": ")" + id + R"("}]})",
            "application/json");
    });
    // Nothing replays this recording, so two header lines are enough.
    dir.write("run.rec", "format 2\nprogram 1.1.0\n");
    Ran s = headless(dir, {"--submit", (dir / "run.rec").string(), "--table", fake.url(), "--token",
                           std::string(32, 'e'), "--name", " Åse & Bø "});
    EXPECT_EQ(s.exitCode, status::Ok) << s.errors;
    // The spaces at the ends are trimmed before sending; those inside stay.
    EXPECT_EQ(name, "Åse & Bø");
    // In UTF-8 Å is C3 85 and ø is C3 B8. The & must go as %26, or it would end the name and begin
    // another parameter.
    EXPECT_NE(fake.lastTarget.find("&name=%C3%85se%20%26%20B%C3%B8"), std::string::npos) << fake.lastTarget;
    // Two answers of "queued" and one verdict: the client keeps asking while the run waits and
    // stops at the first verdict.
    EXPECT_EQ(asks, 3);
    // The verdict gives no place; 2 comes from the run's id standing second in the table's list.
    // The full stop straight after 230 shows that the two nonsense entries left nothing in the
    // sentence.
    EXPECT_NE(s.errors.find("Verified: place 2 online (hard 230)."), std::string::npos) << s.errors;
}

TEST(TableClient, OtherAddressesAndBadNamesAreRefusedBeforeAnythingIsSent) {
    TempDir dir;
    FakeTable fake;
    // Runs before any route is looked up, so a request to whatever path is counted, and answers it
    // there and then.
    fake.server().set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
        ++fake.asked;
        res.status = 500;
        return httplib::Server::HandlerResponse::Handled;
    });
    const std::string here = fake.url().substr(7);  // 127.0.0.1:PORT
    const std::vector<std::pair<std::string, const char*>> urls = {
        {"http://example.com", "plain http goes to this computer only"},
        {"http://127.0.0.1.example.com/", "plain http goes to this computer only"},
        {"http://[::ffff:127.0.0.1]/", "plain http goes to this computer only"},
        {"ftp://127.0.0.1/", "only http (on this computer) and https"},
        {"file:///etc/passwd", "only http (on this computer) and https"},
        {"gopher://localhost/", "only http (on this computer) and https"},
        {here, "not a web address"},
        {"http://user:secret@" + here, "no user or password"},
        {"http://" + here + "/?x=1", "no ? or # part"},
        {"http://" + here + "/#top", "no ? or # part"},
        {"http://" + here + "/ x", "not a web address"},
        {"", "not a web address"},
    };
    for (const auto& [url, said] : urls) {
        SCOPED_TRACE(url);
        Ran c = headless(dir, {"--challenge", "--table", url});
        EXPECT_EQ(c.exitCode, status::Usage);
        EXPECT_NE(c.errors.find(said), std::string::npos) << c.errors;
    }
    dir.write("run.rec", "format 2\n");
    // The long name is one over the limit of 24. U+202E turns the direction of the text and U+200B
    // takes no width, so either could make a name look like another. C3 28 is a lead byte without
    // its continuation, and ED A0 80 encodes a surrogate, which UTF-8 does not allow.
    const std::vector<std::pair<std::string, const char*>> names = {
        {"", "empty"},
        {"   ", "empty"},
        {std::string(25, 'x'), "longer than 24"},
        {"tab\there", "control"},
        {"bell\x07", "control"},
        {"evil\u202Eoverride", "control or format"},
        {"zero\u200Bwidth", "control or format"},
        {"\xC3\x28", "not UTF-8"},
        {"\xED\xA0\x80", "not UTF-8"},
    };
    for (const auto& [name, said] : names) {
        SCOPED_TRACE(name);
        Ran s = headless(dir, {"--submit", (dir / "run.rec").string(), "--table", fake.url(), "--token",
                               std::string(32, 'a'), "--name", name});
        // The address and the token are good here, so the name alone causes the refusal.
        EXPECT_EQ(s.exitCode, status::Usage);
        EXPECT_NE(s.errors.find(said), std::string::npos) << s.errors;
    }
    // What a table request does not take.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--challenge"},
             {"--challenge", "--table", fake.url(), "--until", "5"},
             {"--daily", "--table", fake.url()},
             {"--submit", (dir / "run.rec").string(), "--table", fake.url(), "--token", std::string(32, 'a'),
              "--daily"},
             {"--submit", (dir / "run.rec").string(), "--table", fake.url()},
             {"--submit", (dir / "run.rec").string(), "--table", fake.url(), "--token", "XYZ"},
             {"--table", fake.url()},
             {"--name", "Åse"},
         }) {
        Ran s = headless(dir, args);
        // Among them are a missing table, a missing or malformed token, an option of an ordinary
        // run, --daily without a challenge or beside a submission, and options that ask for
        // nothing by themselves.
        EXPECT_EQ(s.exitCode, status::Usage) << args[0];
    }
    // This has to come before the next submission, which does reach the table.
    EXPECT_EQ(fake.asked, 0);
    // Names the table may take, combining marks among them, pass (and are asked).
    Ran ok = headless(dir, {"--submit", (dir / "run.rec").string(), "--table", "http://localhost:" + here.substr(10),
                            "--token", std::string(32, 'a'), "--name", "Zoe\u0308 24 characters long!"});
    // The name is 24 characters with the combining mark counted as one, but 25 bytes, so the limit
    // goes by characters. It passes, and the status comes from the table's answer of 500.
    EXPECT_EQ(ok.exitCode, status::Unavailable) << ok.errors;
    // Exactly one: the refused post is not tried again.
    EXPECT_EQ(fake.asked, 1);
}

}  // namespace
