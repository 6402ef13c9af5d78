// Every hostile recording we know of, posted as a run: the fuzzers' seeds
// for recordings and scripts, a recording made with each data file damaged
// as the fault matrix damages it, each way the recording parser refuses a
// line, and what HTTP itself can carry (too big, empty, binary, cut off,
// the wrong type, too many headers). Each is refused with its reason, by
// the server or, when it reads well, by the verifier's replay; none is
// answered 5xx and the server stays up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;

// The recording carries the time as text and the stored challenges carry it as seconds, here
// 45,296. The two must agree, or recordings would be refused for their start clock before reaching
// the check a case is about.
const std::string kClock = "12:34:56";
constexpr std::uint32_t kClockSeconds = 12 * 3600 + 34 * 60 + 56;

// A body to post and what should come of it. A case that names no content type is posted as plain
// text, the type the server takes.
struct Case {
    std::string what, body;
    std::string reason;  // a part of the reason given; empty: any reason
    std::string contentType = "text/plain";
};

// One line of `text` that starts with `start`, replaced (or removed).
std::string withLine(std::string text, const std::string& start, const std::string& by) {
    // The search includes the newline before the line, so the text's very first line is never
    // found. Only the first match is changed.
    auto at = text.find("\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    if (at == std::string::npos) return text;
    auto end = text.find('\n', at + 1);
    // Counting end - at characters from at + 1 takes in the line's own newline: with at 10 and end
    // 20 that is positions 11 to 20. Removing a line therefore leaves no blank one. If the last
    // line has no newline, the count runs past the text and replace stops at its end.
    return text.replace(at + 1, end - at, by.empty() ? "" : by + "\n");
}

// Puts `line` in front of the first line that starts with `start`. `line` must bring its own
// newline, or it would run into the line after it.
std::string before(std::string text, const std::string& start, const std::string& line) {
    auto at = text.find("\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    return at == std::string::npos ? text : text.insert(at + 1, line);
}

// Uses the session code's own hash function, so an edited line has the form a recorded one has.
std::string hashOf(const std::string& bytes) { return hosts::session::hashBytes(bytes.data(), bytes.size()); }

std::vector<Case> recordingCases(const std::string& good) {
    std::vector<Case> out;
    // The fuzzers' seeds, as they are.
    for (const char* corpus : {"recording", "script"})
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(PLUMPEDAL_FUZZ_CORPUS) / corpus))
            out.push_back({std::string(corpus) + " seed " + e.path().filename().string(), readFileBytes(e.path()), ""});

    // Each data file damaged as the fault matrix damages it, named by its hash.
    std::mt19937 random(20261222);
    for (const char* file : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"}) {
        std::string bytes = readFileBytes(kData / file), noise = bytes;
        for (char& c : noise) c = static_cast<char>(random() & 0xFF);
        const std::pair<const char*, std::string> damaged[] = {
            {"missing", "missing"},
            {"empty", hashOf("")},
            {"cut after 10 bytes", hashOf(bytes.substr(0, 10))},
            {"cut in half", hashOf(bytes.substr(0, bytes.size() / 2))},
            {"one byte short", hashOf(bytes.substr(0, bytes.size() - 1))},
            {"random bytes", hashOf(noise)},
        };
        for (const auto& [how, hash] : damaged)
            out.push_back({std::string(file) + " " + how,
                           withLine(good, std::string("file ") + file + " ", std::string("file ") + file + " " + hash),
                           std::string("made with a ") + file + " other than the server's"});
    }
    // A table of the player's own, carried whole as a recording does.
    for (const auto& [how, carried] : {std::pair<const char*, const char*>{"empty", "hiscore-bytes 0"},
                                       {"a table of its own", "hiscore-bytes 18 YSB0YWJsZSBvZiBpdHMgb3du"}})
        out.push_back(
            {std::string("Snurrbas.hi ") + how,
             withLine(withLine(good, "file Snurrbas.hi ", "file Snurrbas.hi " + hashOf(how[0] == 'e' ? "" : how)),
                      "hiscore-bytes ", carried),
             "default hi-score table"});

    // What the server's own checks refuse in a recording that reads.
    const std::string results = good.substr(good.find("\nresult ") + 1);
    out.push_back({"no results", good.substr(0, good.size() - results.size()), "cut short"});
    out.push_back({"another clock", withLine(good, "clock ", "clock 01:02:03"), "start clock"});
    out.push_back({"another heap", withLine(good, "heap ", "heap 600000"), "default heap"});
    out.push_back({"a file left out", withLine(good, "file Kv.Pcx ", ""), "does not name Kv.Pcx"});
    out.push_back({"a file the game does not read in place of one",
                   withLine(good, "file Kv.Pcx ", "file evil.exe 00000000000000000000000000000000"),
                   "file \"evil.exe\" is none of the files a session reads"});
    const std::string tooLong = "the run is longer than the table's 20 minutes";
    out.push_back({"past 20 minutes by until", before(good, "clock ", "until 84001\n"), tooLong});
    out.push_back({"past 20 minutes by a key", before(good, "result ", "84001 tap Space\n"), tooLong});

    // Each refusal of the recording parser.
    const std::pair<const char*, std::string> parser[] = {
        {"no clock line", withLine(good, "clock ", "")},
        {"clock 24:00:00", withLine(good, "clock ", "clock 24:00:00")},
        {"clock 12:3:56", withLine(good, "clock ", "clock 12:3:56")},
        {"heap 0", withLine(good, "heap ", "heap 0")},
        {"heap past 640 KB", withLine(good, "heap ", "heap 655361")},
        {"heap of 30 digits", withLine(good, "heap ", "heap 999999999999999999999999999999")},
        {"card maybe", withLine(good, "card ", "card maybe")},
        {"a file without its hash", withLine(good, "file Kv.Pcx ", "file Kv.Pcx")},
        {"a hash of 31 digits", withLine(good, "file Kv.Pcx ", "file Kv.Pcx 0000000000000000000000000000000")},
        {"more file lines than a session has",
         before(good, "file Snurrbas.hi", "file a 00000000000000000000000000000000\nfile b missing\n")},
        {"until 0", before(good, "clock ", "until 0\n")},
        {"retrace 0", before(good, "result ", "0 tap Space\n")},
        {"retraces going back", before(good, "result ", "100 tap Space\n")},
        {"an unknown key", before(good, "result ", "9000 tap Hyper\n")},
        {"an unknown verb", before(good, "result ", "9000 smash Space\n")},
        {"a timed event past its retrace", before(good, "result ", "9000+999999999 press Left\n")},
        {"a timed event with a bad verb", before(good, "result ", "9000+1 hold Left\n")},
        {"a key after the end", before(good, "result ", "9000+0 end\n9001+0 press Left\n")},
        {"typed without its scan code", before(good, "result ", "9000+0 typed 41\n")},
        {"result exit 300", before(good, "result ", "result exit 300\n")},
        {"a result hash cut", good.substr(0, good.size() - 10) + "\n"},
        {"a result of no kind", before(good, "result ", "result colour 1\n")},
        {"words after a line", withLine(good, "card ", "card yes please")},
        {"a line of 5,000 bytes", before(good, "result ", "9000 tap Space" + std::string(4986, ' ') + "\n")},
        {"cut after 10 bytes", good.substr(0, 10)},
        {"cut in a file line", good.substr(0, good.find("file Game.mod") + 20)},
    };
    for (const auto& [what, body] : parser) out.push_back({what, body, "not a recording"});

    // What is no recording's text at all.
    std::string binary(4096, '\0');
    for (char& c : binary) c = static_cast<char>(random() & 0xFF);
    out.push_back({"empty", "", "the body is empty"});
    out.push_back({"binary", binary, "not a recording's text"});
    out.push_back(
        {"a NUL in a line", before(good, "result ", std::string("9000 tap\0Space\n", 15)), "not a recording's text"});
    out.push_back({"UTF-8 in a name", before(good, "result ", "9000 type Åse\n"), "not a recording's text"});
    out.push_back({"larger than 256 KB", good + std::string(300 * 1024, '#'), "larger than 256 KB"});
    std::string taps;
    while (taps.size() < 200 * 1024) taps += "1000 tap Esc\n";
    out.push_back({"taps past 256 KB as the game writes them", before(good, "2000 ", taps),
                   "larger than 256 KB as the game writes it"});
    out.push_back({"as a form", good, "text/plain", "application/x-www-form-urlencoded"});
    out.push_back({"as multipart", "--b\r\nContent-Disposition: form-data; name=\"r\"\r\n\r\n" + good + "\r\n--b--\r\n",
                   "text/plain", "multipart/form-data; boundary=b"});
    out.push_back({"as JSON", json{{"recording", good}}.dump(), "text/plain", "application/json"});
    return out;
}

// What reads as a recording of the right start but is not what it says:
// the server queues it and the replay rejects it.
std::vector<Case> replayCases(const std::string& good) {
    std::string flipped = good;
    auto at = flipped.find("result screen ") + 14;
    flipped[at] = flipped[at] == '0' ? '1' : '0';
    std::string taps;
    // Each tap is kept as the game writes it, a press and a release.
    while (taps.size() < 100 * 1024) taps += "1000 tap Esc\n";
    return {
        {"a screen it did not show", flipped, "does not replay as recorded"},
        {"100 KB of keys it was not given", before(good, "2000 ", taps), "does not replay as recorded"},
        {"the sound of another game", withLine(good, "result sound ", "result sound " + hashOf("x")),
         "does not replay as recorded"},
    };
}

// Bytes straight to the server's socket; the answer, once it has come
// whole, or whatever came before the server closed (or 15 s passed).
// `hangUp`: the client shuts its side at once, as one that goes away.
std::string rawExchange(int port, const std::string& request, bool hangUp = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (hangUp) shutdown(fd, SHUT_WR);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
            auto end = answer.find("\r\n\r\n"), length = answer.find("Content-Length: ");
            // The first answer alone: what followed a short body is a
            // request of its own, and its answer may come in the same read.
            if (end != std::string::npos && length < end &&
                answer.size() >= end + 4 + std::stoul(answer.substr(length + 16))) {
                answer.resize(end + 4 + std::stoul(answer.substr(length + 16)));
                break;
            }
        }
    }
    close(fd);
    return answer;
}

class HostileRuns : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string skip;
        url_ = emptyDatabase(GetParam(), dir_.path(), skip);
        // An empty address means the database can't be had, and skip then says why.
        if (url_.empty()) GTEST_SKIP() << skip;
    }

    // A token of the server's for kClock, as /api/challenge stores one.
    std::string token(server::Database& db) {
        // Stored directly instead of asked from the server, whose challenge would bring a clock of
        // its own. With the clock fixed, one recording serves every case, however many tokens are
        // needed.
        server::Challenge c{server::randomToken(), kClockSeconds, 4102444800};
        server::storeChallenge(db, c, "127.0.0.1");
        return c.token;
    }

    TempDir dir_;
    std::string url_;
};

// A refusal: 4xx, a JSON body that names its reason.
void expectRefusal(int status, const std::string& body, const std::string& reason, const std::string& what) {
    EXPECT_GE(status, 400) << what << ": " << body.substr(0, 300);
    EXPECT_LT(status, 500) << what << ": " << body.substr(0, 300);
    // Parsing without exceptions turns a body that isn't JSON into a discarded value, which fails
    // the is_object check below with the body shown.
    json j = json::parse(body, nullptr, false);
    // ASSERT leaves only this function, not the test that called it, so the cases after a bad
    // answer still run.
    ASSERT_TRUE(j.is_object() && j.contains("error") && j["error"].is_string()) << what << ": " << body.substr(0, 300);
    EXPECT_FALSE(j["error"].get<std::string>().empty()) << what;
    // find with an empty reason gives 0, so a case without one accepts whatever reason is given.
    EXPECT_NE(j["error"].get<std::string>().find(reason), std::string::npos) << what << ": " << j["error"];
}

TEST_P(HostileRuns, EachIsRefusedWithItsReasonAndNoneHarmsTheServer) {
    ServerProcess server(url_, dir_.path(), kNoLimits);
    auto c = server.client();
    auto db = server::openDatabase(url_);
    server::migrate(*db);
    const std::string good = recordRun(dir_.path(), kClock, "good", kShortSession);

    for (const Case& k : recordingCases(good)) {
        std::string t = token(*db);
        Posted p = postRun(c, t, k.body, k.contentType);
        ASSERT_NE(p.status, 0) << k.what << ": no answer";
        expectRefusal(p.status, p.body, k.reason, k.what);
        EXPECT_EQ(db->query("SELECT used FROM challenges WHERE token = ?1", {t})[0][0], "0")
            << k.what << ": a refusal took the token";
    }

    std::vector<std::pair<Case, std::string>> queued;
    for (const Case& k : replayCases(good)) {
        Posted p = postRun(c, token(*db), k.body);
        ASSERT_EQ(p.status, 202) << k.what << ": " << p.body;
        queued.push_back({k, p.id});
    }

    // What HTTP itself can carry, straight to the socket.
    const std::string post = "POST /api/runs?token=" + token(*db) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string headers;
    for (int i = 0; i < 2000; ++i) headers += "X-Pad-" + std::to_string(i) + ": " + std::string(20, 'x') + "\r\n";
    std::string chunked = post + "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 300; ++i) chunked += "400\r\n" + std::string(1024, '#') + "\r\n";
    chunked += "0\r\n\r\n";
    const struct {
        const char* what;
        std::string request, reason;
        int status;
    } raw[] = {
        {"many headers", post + headers + "Content-Length: 0\r\n\r\n", "header lines", 431},
        {"a request line of noise", std::string("\x16\x03\x01\x02\x00\x01\x00\xff GET\r\n\r\n", 16),
         "not an HTTP request", 400},
        {"an address of 10 KB", "GET /api/table?x=" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
         "longer than 8 KB", 414},
        {"a body longer than it says it is", post + "Content-Length: 5\r\n\r\n" + good, "not a recording", 400},
        {"a length past 256 KB",
         post + "Content-Type: text/plain\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, '#'),
         "larger than 256 KB", 413},
        {"chunks past 256 KB", chunked, "larger than 256 KB", 413},
        {"no path", "POST HTTP/1.1\r\n\r\n", "not an HTTP request", 400},
        {"a head past 96 KB", post + "X-Pad: " + std::string(100 * 1024, 'x') + "\r\n\r\n", "larger than 96 KB", 431},
        {"a POST without its length", post + "Content-Type: text/plain\r\n\r\n" + good, "needs its Content-Length",
         400},
        {"a form", post + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b",
         "as text/plain", 415},
        {"no such route", "GET /api/nothing HTTP/1.1\r\nHost: h\r\n\r\n", "no such page", 404},
    };
    for (const auto& [what, request, reason, wanted] : raw) {
        std::string answer = rawExchange(server.port(), request);
        ASSERT_TRUE(server.process().running()) << what << " stopped the server";
        if (answer.empty()) continue;  // the connection closed: a refusal too
        auto space = answer.find(' ');
        ASSERT_NE(space, std::string::npos) << what << ": " << answer.substr(0, 200);
        int status = std::atoi(answer.c_str() + space + 1);
        EXPECT_EQ(status, wanted) << what;
        auto body = answer.find("\r\n\r\n");
        expectRefusal(status, body == std::string::npos ? "" : answer.substr(body + 4), reason, what);
    }
    // Cut off as the client goes away: nothing to answer, nothing queued.
    for (std::string cut :
         {"Content-Length: 5000\r\n\r\n" + good.substr(0, 100), std::string("Content-Length: 99999999999\r\n\r\nclock"),
          std::string("Content-Length: -1\r\n\r\nclock"), std::string("Content-Le")}) {
        rawExchange(server.port(), post + "Content-Type: text/plain\r\n" + cut, true);
        ASSERT_TRUE(server.process().running());
    }

    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
    EXPECT_EQ(v.exitCode, 0) << v.errors;
    for (const auto& [k, id] : queued) {
        auto run = server::findRun(*db, id);
        ASSERT_TRUE(run) << k.what;
        EXPECT_EQ(run->status, "rejected") << k.what;
        EXPECT_NE(run->reason.find(k.reason), std::string::npos) << k.what << ": " << run->reason;
    }
    // Nothing else reached the queue.
    auto counts = server::queueCounts(*db);
    EXPECT_EQ(counts.queued + counts.verifying + counts.verified, 0);
    EXPECT_EQ(counts.rejected, static_cast<std::int64_t>(queued.size()));
    EXPECT_EQ(c.Get("/")->status, 200);
}

// The whole set runs once for each database, and the instance is named after it.
INSTANTIATE_TEST_SUITE_P(Databases, HostileRuns, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
