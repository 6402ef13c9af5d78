/*
 * Answers the HTTP requests of an online table of game runs, as JSON and as one HTML page.
 * service() ties it together: admit judges a request by its head, handle sends it through the
 * route list to one handler, and refusal words the errors the transport finds itself. A run comes
 * in by two requests: /api/challenge hands out a token and a clock, then /api/runs takes that
 * token with the recording and queues it, and the run's id serves for asking after its verdict.
 * Handlers lease a database connection from the Connections pool and hold the Api by reference, so
 * it must outlive the service.
 */
#include "server/api.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "server/daily.h"
#include "server/ghost_store.h"
#include "server/player_name.h"
#include "server/random_bytes.h"
#include "server/random_token.h"
#include "server/reason_text.h"
#include "server/refusal.h"
#include "server/run_checks.h"
#include "server/store.h"

namespace server {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

void reply(Response& res, int status, const json& body) {
    res.status = status;
    // dump() throws on a string that is not valid UTF-8. Within a handler that exception reaches
    // the catch-all in service(), which answers ServerFailed instead.
    res.set_content(body.dump() + "\n", "application/json");
}

// Every refusal is answered alike: its kind's status, its reason.
void refuse(Response& res, const Refusal& refusal) {
    reply(res, httpStatus(refusal.kind), {{"error", refusal.reason}});
}

std::string clientOf(const Request& req, const Api& api) {
    if (api.settings.trustProxy && req.has_header("X-Forwarded-For")) {
        // Every X-Forwarded-For line is a part of one list, in order; the
        // proxy appends the address it saw: the last entry is the one to trust.
        std::string chain;
        // Each line gets a comma in front, so the lines "a" and "b, c" become ",a,b, c" and the
        // text after the last comma is " c", trimmed to "c" below. An entry that is empty or
        // longer than 64 characters is passed over for the connection's own address.
        for (const std::string& line : req.get_header_values("X-Forwarded-For")) chain += "," + line;
        std::string last = chain.substr(chain.rfind(',') + 1);
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!last.empty() && blank(last.front())) last.erase(0, 1);
        while (!last.empty() && blank(last.back())) last.pop_back();
        if (!last.empty() && last.size() <= 64) return last;
    }
    return req.remote_addr;
}

std::uint32_t randomClock() {
    std::uint32_t r = 0;
    randomBytes(&r, sizeof r);
    // A second of the day, 0 to 86399. 2^32 is 49710 * 86400 + 23296, so the first 23296 values
    // come up 49711 times for the others' 49710, a bias too small to notice.
    return r % (24 * 3600);
}

// The page prints its tables in this order, and /api/table takes no other word for a difficulty.
const char* const kDifficulties[] = {"easy", "hard", "impossible"};
constexpr int kMostRows = 100;  // of one table's, in one answer
constexpr std::size_t kMaxHeaders = 64;

// The name a row goes by: the player's, or for a run posted without one
// the name typed in the game.
std::string shownName(const TableEntry& e) {
    if (e.player) return *e.player;
    return e.name.empty() ? "(no name)" : e.name;
}

json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::string pageHtml(Api& api) {
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Plumpedal: the online table</title>"
        "<style>body{font-family:sans-serif;background:#111;color:#ddd;margin:2em}table{border-collapse:collapse;"
        "margin-bottom:2em}td,th{padding:2px 12px;text-align:left}a{color:#8cf}</style></head><body>\n"
        "<h1>Plumpedal: the online table</h1>\n<p>Every run here was replayed by a verifier and scored from its "
        "own replay. Each links to its recording: <code>plumpedal-headless --replay FILE --verify</code> plays it "
        "again.</p>\n";
    for (const char* d : kDifficulties) {
        // The lease is a temporary: it goes back to the pool at the end of this statement, before
        // the rows are turned into HTML. The page therefore takes a connection once for each
        // difficulty and never holds two.
        std::vector<TableEntry> best = bestGames(*api.db->take(), d, 20);
        html += "<h2>" + std::string(d) +
                "</h2>\n<table><tr><th>Rank</th><th>Player</th><th>Result</th>"
                "<th>Levels</th><th>Recording</th></tr>\n";
        int rank = 0;
        for (const TableEntry& e : best)
            html += "<tr><td>" + std::to_string(++rank) + "</td><td>" + htmlEscaped(shownName(e)) + "</td><td>" +
                    std::to_string(e.result) + "</td><td>" + std::to_string(e.levels) +
                    "</td><td><a href=\"/api/runs/" + e.runId + "/recording\">recording</a></td></tr>\n";
        if (best.empty()) html += "<tr><td colspan=\"5\">No verified runs yet.</td></tr>\n";
        html += "</table>\n";
    }
    return html + "</body></html>\n";
}

json entryJson(const TableEntry& e) {
    // A missing player or score is sent as null, so these keys are in each row; difficulty is left
    // out altogether when it is empty.
    json row = {{"run", e.runId},          {"player", orNull(e.player)},
                {"name", e.name},          {"result", e.result},
                {"levels", e.levels},      {"score", e.score ? json(*e.score) : json(nullptr)},
                {"submitted", e.submitted}};
    if (!e.difficulty.empty()) row["difficulty"] = e.difficulty;
    return row;
}

// Why a day asked for is none the table can have: a date written
// YYYY-MM-DD, from the first daily table's day to today.
std::optional<std::string> badDay(const std::string& day, std::int64_t now) {
    const std::string rule = std::string("daily: a day YYYY-MM-DD from ") + kFirstDay + " to today";
    std::optional<std::int64_t> start = dayStart(day);
    if (!start) return rule;
    // The upper bound is exclusive: a day that starts exactly at dayEnd(now) is tomorrow and is
    // refused, while today's start lies before it. kFirstDay is dereferenced unchecked, so it must
    // stay a date that dayStart can read.
    if (*start < *dayStart(kFirstDay) || *start >= dayEnd(now)) return rule + " (" + utcDay(now) + ")";
    return std::nullopt;
}

json runJson(const RunRow& run) {
    // The inner state "verifying" is shown as "queued", so a client waiting for a verdict has one
    // waiting state to handle, not two.
    json out = {
        {"id", run.id}, {"status", run.status == "verifying" ? "queued" : run.status}, {"player", orNull(run.player)}};
    if (!run.reason.empty()) out["reason"] = run.reason;
    if (run.day) out["daily"] = *run.day;
    if (!run.result.empty()) out["result"] = json::parse(run.result, nullptr, false);
    return out;
}

}  // namespace

Connections::Connections(std::function<std::unique_ptr<Database>()> open, std::size_t most)
    : open_(std::move(open)), most_(most) {
    // The first connection is opened at once, so a database that cannot be opened shows up here
    // and not at the first request. It also settles the pool's size: anything but Postgres is held
    // to a single connection, whatever the caller asked for.
    idle_.push_back(open_());
    opened_ = 1;
    if (!idle_.back()->postgres()) most_ = 1;
}

// opened_ stays as it is, because it counts lent connections as well as idle ones. The inner block
// lets go of the mutex before the notify, so the woken thread does not run straight into a held
// lock. The pool must outlive its leases.
Connections::Lease::~Lease() {
    {
        std::lock_guard lock(pool_.mutex_);
        pool_.idle_.push_back(std::move(db_));
    }
    pool_.returned_.notify_one();
}

// Lends an idle connection, or opens a new one while fewer than most_ exist, or waits for either
// until the deadline and then throws. Do not call it while holding a lease: with most_ at 1 the
// second call waits for a connection its own thread holds, and times out.
Connections::Lease Connections::take() {
    std::unique_lock lock(mutex_);
    // As long as a statement waits for a lock, and no longer: with SQLite's
    // one connection, a request behind one that waits out a lock would
    // otherwise wait its own turn after it, and the next one two turns.
    if (!returned_.wait_until(lock, std::chrono::steady_clock::now() + kLockWait,
                              [&] { return !idle_.empty() || opened_ < most_; }))
        throw DatabaseError{"no connection to the database came free in " +
                                std::to_string(std::chrono::seconds(kLockWait).count()) + " s",
                            true};
    if (!idle_.empty()) {
        // The connection returned last is lent first.
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(db));
    }
    // The place is claimed under the lock and the connection opened outside it: a slow open holds
    // up nobody else, yet two threads cannot both take the last place. With most_ 4 and opened_ 3,
    // the first makes it 4 and the second waits.
    ++opened_;
    lock.unlock();
    try {
        return Lease(*this, open_());
    } catch (...) {
        // A failed open gives its place back and wakes one waiter, whose condition opened_ < most_
        // may now hold; without the notify it could sleep on until its deadline.
        lock.lock();
        --opened_;
        lock.unlock();
        returned_.notify_one();
        throw;
    }
}

std::string htmlEscaped(const std::string& text) {
    std::string out;
    // One pass over the input, so the ampersands written here are not escaped again, while text
    // that already contains &lt; comes out as &amp;lt; and is displayed as it was typed. Both
    // kinds of quote are replaced too, so the result also fits inside an attribute value.
    for (char c : text) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    return out;
}

namespace {

// The routes, matched whole against the decoded path as they were added; a
// GET route answers HEAD too.
class Routes {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    void Get(const char* pattern, Handler h) { routes_.push_back({"GET", std::regex(pattern), std::move(h)}); }
    void Post(const char* pattern, Handler h) { routes_.push_back({"POST", std::regex(pattern), std::move(h)}); }
    // False when no route takes the request.
    bool dispatch(Request& req, Response& res) const {
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (const Route& r : routes_) {
            std::smatch m;
            // The pattern must cover the whole path, so the route for a run does not catch the
            // same path with /recording after it. A known path with the wrong method, such as GET
            // on /api/challenge, matches nothing and ends as NotFound.
            if (r.method != method || !std::regex_match(req.path, m, r.pattern)) continue;
            // Index 0 is the whole path and index 1 the first group, which the run routes read as
            // the id.
            req.matches.assign(m.begin(), m.end());
            r.handler(req, res);
            return true;
        }
        return false;
    }

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// What the transport refuses itself (a request it cannot read, a body or
// an address too long) and what no route takes, each with its reason.
std::string transportReason(RefusalKind kind, const http::Limits& limits) {
    auto size = [](std::size_t bytes) { return sizeText(static_cast<std::int64_t>(bytes)); };
    switch (kind) {
        case RefusalKind::NotFound: return "no such page";
        case RefusalKind::BodyTooLarge: return "the body is larger than " + size(limits.bodyBytes);
        case RefusalKind::AddressTooLong: return "the address is longer than " + size(limits.targetBytes);
        case RefusalKind::HeadTooLarge: return "the request head is larger than " + size(limits.headBytes);
        case RefusalKind::Unreadable: return "not an HTTP request this server reads (a POST needs its Content-Length)";
        case RefusalKind::ServerFailed: return "the server failed on this request";
        default: return "refused: HTTP status " + std::to_string(httpStatus(kind));
    }
}

Response refusalFor(RefusalKind kind, const http::Limits& limits) {
    Response res;
    refuse(res, {kind, transportReason(kind, limits)});
    return res;
}

void addRoutes(Routes& svr, Api& api) {
    svr.Post("/api/challenge", [&api](const Request& req, Response& res) {
        // The time is read once, so the day and the expiry belong together even if midnight passes
        // during the request.
        const std::int64_t now = api.now();
        Challenge c{randomToken(), randomClock(), now + api.settings.tokenSeconds, now};
        if (req.has_param("daily")) {
            // Today's, by the server's clock: a client names no day, so no
            // token ever carries another day's clock.
            if (req.get_param_value_count("daily") != 1 || req.get_param_value("daily") != "1")
                return refuse(res, {RefusalKind::Unreadable, "daily: 1 for the day's challenge"});
            c.day = utcDay(now);
            // A daily token lasts past the end of its day, so a run begun late can still be
            // posted. With tokenSeconds at 3600, one asked for at 10:00 or at 23:59 would expire
            // at 01:00 the next day.
            c.expires = dayEnd(now) + api.settings.tokenSeconds;
        }
        // This lease is held to the end of the handler, so the calls below share it and must not
        // take another.
        auto db = api.db->take();
        // The value keepDailyClock returns, not the one computed here, replaces the random clock
        // set above.
        if (c.day) c.clockSeconds = keepDailyClock(*db, *c.day, dailyClock(api.settings.dailySecret, *c.day));
        if (auto why = storeChallenge(*db, c, clientOf(req, api), api.settings.perClient)) return refuse(res, *why);
        json out = {{"token", c.token}, {"clock", clockText(c.clockSeconds)}, {"expires", c.expires}};
        if (c.day) out["daily"] = *c.day;
        reply(res, 200, out);
    });

    svr.Post("/api/runs", [&api](const Request& req, Response& res) {
        // The token's form, the name, the media type and the recording are all checked before a
        // connection is leased, so a malformed post does not occupy the database.
        std::string token = req.get_param_value("token");
        if (!isToken(token))
            return refuse(res, {RefusalKind::Unreadable, "no token: ask /api/challenge for one first"});
        // A client from before players' names sends none, and its run is
        // listed under the name typed in the game; one that is sent is checked.
        std::optional<std::string> player;
        if (req.has_param("name")) {
            std::string why;
            player = playerName(req.get_param_value("name"), why);
            if (!player) return refuse(res, {RefusalKind::Unreadable, why});
        }
        // A form or a multipart body is taken apart by the library before
        // it comes here; a recording is plain text.
        std::string type = req.get_header_value("Content-Type"), media = type.substr(0, type.find(';'));
        while (!media.empty() && media.back() == ' ') media.pop_back();
        // The cast is needed because tolower is undefined for negative char values. "Text/Plain ;
        // charset=utf-8" is cut at the semicolon, trimmed and lowered to "text/plain"; a post
        // without a Content-Type is let through.
        for (char& ch : media) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!type.empty() && media != "text/plain")
            return refuse(res, {RefusalKind::NotText, "post the recording as text/plain, not " + type.substr(0, 80)});
        Checked checked;
        if (auto why = refusal(req.body, api.official, checked)) return refuse(res, {RefusalKind::Unreadable, *why});
        Refusal why;
        // Stored as the game writes it: comments and blank lines, which
        // the replay skips, are not kept.
        std::optional<std::string> id = queueRun(*api.db->take(), token, checked.clockSeconds, checked.text,
                                                 clientOf(req, api), api.now(), why, api.settings.perClient, player);
        if (!id) return refuse(res, why);
        // 202, not 200: the run is only queued, and its verdict is read later from /api/runs/ and
        // this id.
        reply(res, 202, {{"id", *id}, {"status", "queued"}});
    });

    // An id in capitals or of another length does not match at all, so it is answered "no such
    // page" and not "no such run".
    svr.Get(R"(/api/runs/([0-9a-f]{32}))", [&api](const Request& req, Response& res) {
        std::optional<RunRow> run = findRun(*api.db->take(), req.matches[1]);
        if (!run) return refuse(res, {RefusalKind::NotFound, "no such run"});
        reply(res, 200, runJson(*run));
    });

    svr.Get(R"(/api/runs/([0-9a-f]{32})/recording)", [&api](const Request& req, Response& res) {
        std::optional<std::string> text = runRecording(*api.db->take(), req.matches[1]);
        if (!text) return refuse(res, {RefusalKind::NotFound, "no such run"});
        // No value means there is no such run; an empty text means the run exists but its
        // recording has been dropped.
        if (text->empty())
            return refuse(
                res, {RefusalKind::Gone, "a rejected run's recording is kept for " +
                                             durationText(kRejectedRecordingSeconds) + " only: its verdict stays"});
        // The id matched 32 hex digits, so it cannot bring a quote or a line break into the
        // header.
        res.set_header("Content-Disposition", "attachment; filename=\"" + std::string(req.matches[1]) + ".rec\"");
        res.set_content(*text, "text/plain; charset=us-ascii");
    });

    // A verified run's ghost (server/ghost_store.h), to race it.
    svr.Get(R"(/api/runs/([0-9a-f]{32})/ghost)", [&api](const Request& req, Response& res) {
        std::optional<std::string> bytes = runGhost(*api.db->take(), req.matches[1]);
        if (!bytes) return refuse(res, {RefusalKind::NotFound, "no verified run with a ghost of that id"});
        res.set_header("Content-Disposition", "attachment; filename=\"" + std::string(req.matches[1]) + ".ghost\"");
        res.set_content(*bytes, "application/octet-stream");
    });

    svr.Get("/api/table", [&api](const Request& req, Response& res) {
        std::string d = req.has_param("difficulty") ? req.get_param_value("difficulty") : "easy";
        if (std::find(std::begin(kDifficulties), std::end(kDifficulties), d) == std::end(kDifficulties))
            return refuse(res, {RefusalKind::Unreadable,
                                "difficulty: " + listText({std::begin(kDifficulties), std::end(kDifficulties)}, "or")});
        int limit = 10;
        if (req.has_param("limit")) {
            std::string v = req.get_param_value("limit");
            // The length is tested before stoi, which therefore sees at most three digits and
            // cannot overflow. "100" and "007" pass, "0" and "101" fail on their value, "1000" on
            // its length.
            if (v.empty() || v.size() > std::to_string(kMostRows).size() ||
                v.find_first_not_of("0123456789") != std::string::npos || (limit = std::stoi(v)) < 1 ||
                limit > kMostRows)
                return refuse(res, {RefusalKind::Unreadable, "limit: a number from 1 to " + std::to_string(kMostRows)});
        }
        std::optional<std::string> day;
        if (req.has_param("daily")) {
            day = req.get_param_value("daily");
            std::optional<std::string> why = badDay(*day, api.now());
            // A repeated parameter is refused even when the day that was read is a good one, and
            // this reason then replaces badDay's.
            if (req.get_param_value_count("daily") != 1) why = "daily: one day";
            if (why) return refuse(res, {RefusalKind::Unreadable, *why});
        }
        std::vector<TableEntry> best = bestGames(*api.db->take(), d, limit, day);
        json rows = json::array();
        for (const TableEntry& e : best) rows.push_back(entryJson(e));
        json out = {{"difficulty", d}, {"runs", rows}};
        if (day) out["daily"] = *day;
        reply(res, 200, out);
    });

    svr.Get("/api/daily", [&api](const Request&, Response& res) {
        // One reading of the clock, so the date and its end always describe the same day.
        const std::int64_t now = api.now();
        const std::string day = utcDay(now);
        DailySummary s = dailySummary(*api.db->take(), day, 3);
        json best = json::array();
        for (const TableEntry& e : s.best) best.push_back(entryJson(e));
        reply(res, 200,
              {{"date", day}, {"ends", dayEnd(now)}, {"players", s.players}, {"runs", s.runs}, {"best", best}});
    });

    svr.Get("/", [&api](const Request&, Response& res) {
        // Nothing may load or run in the page except its styles, which are allowed inline because
        // they stand in a style element in the page itself.
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        res.set_content(pageHtml(api), "text/html; charset=utf-8");
    });
}

}  // namespace

http::Service service(Api& api, const http::Limits& limits) {
    // Shared, because handle outlives this function and copies of it must use the same routes. The
    // list is only read once addRoutes has filled it.
    auto routes = std::make_shared<Routes>();
    addRoutes(*routes, api);
    http::Service s;
    // Rate limits first, as soon as the head is whole: a refused client
    // costs nothing further, its body is not even read.
    s.admit = [&api](const Request& req) -> std::optional<Response> {
        Response res;
        if (!api.limit->allow(clientOf(req, api), api.now())) {
            refuse(res, {RefusalKind::OverShare, "too many requests from this address: try again in " +
                                                     durationText(RateLimit::kWindowSeconds)});
            return res;
        }
        // No request of ours needs more than a handful.
        if (req.headers.size() > kMaxHeaders) {
            refuse(res, {RefusalKind::HeadTooLarge, "more than " + std::to_string(kMaxHeaders) + " header lines"});
            return res;
        }
        // No value lets the request go on; a Response ends it here.
        return std::nullopt;
    };
    s.handle = [routes, limits](Request& req) {
        Response res;
        try {
            if (!routes->dispatch(req, res)) res = refusalFor(RefusalKind::NotFound, limits);
        } catch (const DatabaseError& e) {
            // Starts afresh, because the handler may have set headers before it threw: the page,
            // for one, sets its Content-Security-Policy before it reads the database.
            res = {};
            refuse(res, {RefusalKind::DatabaseAway, e.busy ? "the table's database is busy: try again"
                                                           : "the table's database is not reachable: try again"});
        } catch (...) {
            res = refusalFor(RefusalKind::ServerFailed, limits);
        }
        return res;
    };
    s.refusal = [limits](RefusalKind kind) { return refusalFor(kind, limits); };
    return s;
}

}  // namespace server
