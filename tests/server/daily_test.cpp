// The day's challenge, through the programs on both databases, the server's
// clock set by its test-only option: one clock a day for everyone, kept
// across a restart with another secret; a daily run on the day's table and
// the all-time one; a daily token good to the day's end and 30 minutes
// more; the client's caps and the day asked for checked like any input.
#include <gtest/gtest.h>

#include "server/daily.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;

// 2027-01-04 at 10:00 UTC, and the next day.
constexpr std::int64_t kMonday = 1799056800;
constexpr std::int64_t kDay = 24 * 3600;
constexpr const char* kMondayDate = "2027-01-04";

TEST(DailyDates, OnlyRealDaysWrittenInFullAreTaken) {
    struct Case {
        const char* text;
        bool real;
    };
    // The list goes for both halves of the check. 2000 is a leap year and 1900 is not, so a plain
    // divide-by-four rule fails. "2027-01-4 " is ten characters long like a good date, and
    // "+027-01-04" would pass a parser that takes signed numbers.
    for (const Case& c : std::initializer_list<Case>{{"2027-01-04", true},
                                                     {"2028-02-29", true},
                                                     {"2000-02-29", true},
                                                     {"1970-01-01", true},
                                                     {"2027-02-29", false},
                                                     {"1900-02-29", false},
                                                     {"2027-04-31", false},
                                                     {"2027-13-01", false},
                                                     {"2027-00-10", false},
                                                     {"2027-01-00", false},
                                                     {"2027-1-04", false},
                                                     {"2027-01-4 ", false},
                                                     {"+027-01-04", false},
                                                     {"2027/01/04", false},
                                                     {"2027-01-04T", false},
                                                     {"", false}}) {
        std::optional<std::int64_t> start = server::dayStart(c.text);
        EXPECT_EQ(start.has_value(), c.real) << c.text;
        if (start) {
            // Writing the start back as a date must give the same text, so a day that parses but
            // lands on a neighbour is caught too.
            EXPECT_EQ(server::utcDay(*start), c.text);
        }
    }
    const std::int64_t midnight = *server::dayStart(kMondayDate);
    EXPECT_EQ(midnight, kMonday - 10 * 3600);
    EXPECT_EQ(server::utcDay(midnight - 1), "2027-01-03");
    // A day's end is the next day's first second: the second before midnight ends at midnight,
    // while midnight itself already belongs to the new day and ends 86400 seconds later.
    EXPECT_EQ(server::dayEnd(midnight - 1), midnight);
    EXPECT_EQ(server::dayEnd(midnight), midnight + kDay);
}

class Daily : public EmptyTable {
protected:
    void SetUp() override {
        EmptyTable::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so without this check
        // the derived part would go on with a table that was not set up.
        if (IsSkipped()) return;
        dir_.write("secret", "the table's own secret, 32 bytes");
        // Both secrets come to exactly 32 bytes, this one by leaving off the last letter. They
        // must stay different, or the second server of the first test would prove nothing about
        // the kept clock.
        dir_.write("other-secret", "another server's secret, 32 byte");
    }
    // A server whose clock reads `now`, with these further options.
    std::unique_ptr<ServerProcess> serverAt(std::int64_t now, std::vector<std::string> more = {}) {
        // Trusting the proxy header lets one loopback connection speak for several clients. A rate
        // of 0 does not lift the cap on live tokens, as the 429 in the first test shows.
        std::vector<std::string> args{"--test-time", std::to_string(now), "--trust-proxy", "--rate", "0"};
        // The usual secret is added when the caller names none, so the option never goes to the
        // server twice.
        if (std::find(more.begin(), more.end(), "--daily-secret") == more.end())
            args.insert(args.end(), {"--daily-secret", (dir_ / "secret").string()});
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<ServerProcess>(url_, dir_.path(), args);
    }
    static httplib::Result daily(httplib::Client& c, const std::string& from, const std::string& query = "daily=1") {
        return c.Post(("/api/challenge?" + query).c_str(), {{"X-Forwarded-For", from}}, "", "application/json");
    }
    // No answer gives a null value and bad JSON a discarded one, not an exception from the parse.
    // Two null fields compare equal, so check the answer or its status before comparing fields of
    // two bodies.
    static json body(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json{}; }
};

TEST_P(Daily, EveryoneDrawsTheDaysClockAndTheNextDayAnother) {
    std::string monday;
    {
        auto server = serverAt(kMonday);
        auto c = server->client();
        auto a = daily(c, "10.0.0.1"), b = daily(c, "10.0.0.2");
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->status, 200) << a->body;
        ASSERT_EQ(b->status, 200) << b->body;
        EXPECT_EQ(body(a)["clock"], body(b)["clock"]);
        EXPECT_NE(body(a)["token"], body(b)["token"]);
        EXPECT_EQ(body(a)["daily"], kMondayDate);
        // Good to the day's end and the 30 minutes of any token.
        EXPECT_EQ(body(a)["expires"], *server::dayStart(kMondayDate) + kDay + 30 * 60);
        // Kept outside the scope, because this server stops at the closing brace and the next two
        // are compared with its clock.
        monday = body(a)["clock"];
        // An ordinary challenge is drawn at random and is no daily one.
        auto plain = c.Post("/api/challenge", {{"X-Forwarded-For", "10.0.0.1"}}, "", "application/json");
        ASSERT_TRUE(plain && plain->status == 200);
        EXPECT_FALSE(body(plain).contains("daily"));
        // (The test's clock runs on from kMonday while the test does.)
        const std::int64_t plainEnd = body(plain)["expires"];
        EXPECT_GE(plainEnd, kMonday + 30 * 60);
        EXPECT_LT(plainEnd, kMonday + 31 * 60);
        // A daily token is one of the client's live tokens like any other.
        EXPECT_EQ(daily(c, "10.0.0.1")->status, 200);
        EXPECT_EQ(daily(c, "10.0.0.1")->status, 200);
        auto over = daily(c, "10.0.0.1");
        EXPECT_EQ(over->status, 429) << over->body;
    }
    {
        // Another server, with another secret, later that day: the kept clock.
        auto server = serverAt(kMonday + 13 * 3600, {"--daily-secret", (dir_ / "other-secret").string()});
        auto c = server->client();
        // It is 23:00 on the same UTC day. With a different secret, an equal clock has to come
        // from what the first server left in the database.
        EXPECT_EQ(body(daily(c, "10.0.0.3"))["clock"], monday);
    }
    auto server = serverAt(kMonday + kDay);
    auto c = server->client();
    auto tuesday = daily(c, "10.0.0.1"), again = daily(c, "10.0.0.4");
    EXPECT_EQ(body(tuesday)["daily"], "2027-01-05");
    EXPECT_EQ(body(tuesday)["clock"], body(again)["clock"]);
    EXPECT_NE(body(tuesday)["clock"], monday);
    // No client names the day: a challenge is today's or an ordinary one.
    for (const char* query : {"daily=2027-01-04", "daily=0", "daily=", "daily=1&daily=2027-01-04"}) {
        auto r = daily(c, "10.0.0.5", query);
        EXPECT_EQ(r->status, 400) << query << ": " << r->body;
    }
}

TEST_P(Daily, ADailyRunIsOnTheDaysTableAndTheAllTimeOne) {
    std::string dailyRun, plainRun;
    {
        auto server = serverAt(kMonday);
        auto c = server->client();
        json d = body(daily(c, "10.0.0.1"));
        // The recording must start at the clock its token was given for, so each run is recorded
        // from its own challenge.
        Posted a = postRun(c, d["token"], recordRun(dir_.path(), d["clock"], "daily"));
        ASSERT_EQ(a.status, 202) << a.body;
        json plain = challenge(c);
        Posted b = postRun(c, plain["token"], recordRun(dir_.path(), plain["clock"], "plain"));
        ASSERT_EQ(b.status, 202) << b.body;
        dailyRun = a.id;
        plainRun = b.id;
        RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
        ASSERT_EQ(v.exitCode, 0) << v.errors;
        // One pass can settle several queued runs, so this second one meets runs already settled
        // and must leave them as they are.
        v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
        ASSERT_EQ(v.exitCode, 0) << v.errors;
        auto db = server::openDatabase(url_);
        expectVerifiedOnce(*db, {dailyRun, plainRun});
        // The run says its day; an ordinary one has none.
        EXPECT_EQ(body(c.Get(("/api/runs/" + dailyRun).c_str()))["daily"], kMondayDate);
        EXPECT_FALSE(body(c.Get(("/api/runs/" + plainRun).c_str())).contains("daily"));
    }
    // The next day's server lists the day before as it was.
    auto server = serverAt(kMonday + kDay);
    auto c = server->client();
    auto runsOf = [&](const std::string& query) {
        auto r = c.Get(("/api/table?" + query).c_str());
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns
        // one.
        EXPECT_TRUE(r && r->status == 200) << query << ": " << (r ? r->body : "no answer");
        std::vector<std::string> ids;
        // The parsed body needs a name: looping over a field of the temporary would read it after
        // it was destroyed.
        const json table = body(r);
        for (const json& row : table["runs"]) ids.push_back(row["run"]);
        // Sorted because the test asks which runs are listed, not how they rank.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::vector<std::string> both{dailyRun, plainRun};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(runsOf("difficulty=easy"), both);
    EXPECT_EQ(runsOf("difficulty=easy&daily=2027-01-04"), std::vector<std::string>{dailyRun});
    EXPECT_EQ(runsOf("daily=2027-01-04"), std::vector<std::string>{dailyRun});
    EXPECT_TRUE(runsOf("daily=2027-01-05").empty());
    EXPECT_TRUE(runsOf("daily=2027-01-03").empty());
    EXPECT_TRUE(runsOf("difficulty=hard&daily=2027-01-04").empty());

    json today = body(c.Get("/api/daily"));
    EXPECT_EQ(today["date"], "2027-01-05");
    EXPECT_EQ(today["players"], 0);
    EXPECT_TRUE(today["best"].empty());
    // A server set back to Monday 11:00, on the same database as the Tuesday one still running:
    // the day reported follows the clock of the server asked.
    auto yesterday = serverAt(kMonday + 3600);
    auto y = yesterday->client();
    json monday = body(y.Get("/api/daily"));
    EXPECT_EQ(monday["date"], kMondayDate);
    EXPECT_EQ(monday["players"], 1);
    // Two runs were verified that Monday, but the ordinary one does not count towards the day.
    EXPECT_EQ(monday["runs"], 1);
    ASSERT_EQ(monday["best"].size(), 1u) << monday.dump();
    EXPECT_EQ(monday["best"][0]["run"], dailyRun);
    EXPECT_EQ(monday["best"][0]["difficulty"], "easy");
}

TEST_P(Daily, ADailyTokenIsGoodToTheDaysEndAndHalfAnHourMore) {
    const std::int64_t tuesday = *server::dayStart("2027-01-05");
    json early, late;
    {
        // At 23:55 an ordinary token would lapse at 00:25, so a run accepted at 00:29 proves the
        // daily rule.
        auto server = serverAt(tuesday - 5 * 60);
        auto c = server->client();
        early = body(daily(c, "10.0.0.1"));
        // A second token of the same day, left unspent, so that the refusal at the end is for its
        // age and not for being used.
        late = body(daily(c, "10.0.0.1"));
    }
    // Both recordings are made between servers: the next one's clock starts at 00:29 and runs on,
    // leaving one minute before the token lapses.
    std::string inTime = recordRun(dir_.path(), early["clock"], "in-time");
    std::string tooLate = recordRun(dir_.path(), late["clock"], "too-late");
    {
        auto server = serverAt(tuesday + 29 * 60);
        auto c = server->client();
        Posted p = postRun(c, early["token"], inTime);
        EXPECT_EQ(p.status, 202) << p.body;
        // Tuesday's token gives Tuesday's clock, not Monday's.
        EXPECT_NE(body(daily(c, "10.0.0.1"))["clock"], early["clock"]);
    }
    // One second past the token's last moment, 00:30.
    auto server = serverAt(tuesday + 30 * 60 + 1);
    auto c = server->client();
    Posted p = postRun(c, late["token"], tooLate);
    EXPECT_EQ(p.status, 410) << p.body;
}

TEST_P(Daily, TheDayAskedForIsARealDayNoLaterThanToday) {
    auto server = serverAt(kMonday);
    auto c = server->client();
    // 2020-01-01 is the earliest day taken; the day before it is among the refused ones below.
    for (const char* day : {"2027-01-04", "2020-01-01", "2026-12-31"}) {
        auto r = c.Get((std::string("/api/table?daily=") + day).c_str());
        EXPECT_EQ(r->status, 200) << day << ": " << r->body;
    }
    // Several of these hold a good date with something added. "%00" arrives as a NUL after ten
    // good characters, which a comparison of C strings would take for today, and "%2B" arrives as
    // a plus sign.
    for (const char* day : {"2027-01-05", "2019-12-31", "2027-02-29", "2027-1-04", "", "2027-01-04%00", "9999-12-31",
                            "20270104", "%2B027-01-04", "2027-01-04%20"}) {
        auto r = c.Get((std::string("/api/table?daily=") + day).c_str());
        EXPECT_EQ(r->status, 400) << day << ": " << r->body;
    }
}

// Each test runs once per database, and the database's name becomes the end of the test's name, so
// it must stay letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Databases, Daily, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
