#include "server/store.h"

#include <algorithm>
#include <set>

#include "server/client_key.h"
#include "server/ghost_store.h"
#include "server/random_token.h"
#include "server/reason_text.h"

namespace server {

namespace {

// Each step once, in order, on both databases: plain SQL that SQLite and
// PostgreSQL read alike (TEXT, BIGINT, INTEGER; no autoincrement: ids are
// random tokens). A step is known by its number, and a database gets every
// step it has not had, so two branches may each add one of theirs: a
// database that had the later one first still gets the other.
struct Migration {
    int version;
    std::vector<std::string> steps;
};

const std::vector<Migration> kMigrations = {
    {1,
     {
         "CREATE TABLE challenges (token TEXT PRIMARY KEY, clock INTEGER NOT NULL, expires BIGINT NOT NULL, "
         "used INTEGER NOT NULL DEFAULT 0, client TEXT NOT NULL)",
         "CREATE TABLE runs (id TEXT PRIMARY KEY, token TEXT NOT NULL UNIQUE REFERENCES challenges(token), "
         "clock INTEGER NOT NULL, client TEXT NOT NULL, recording TEXT NOT NULL, status TEXT NOT NULL, "
         "reason TEXT NOT NULL DEFAULT '', result TEXT, submitted BIGINT NOT NULL, worker TEXT, "
         "lease_until BIGINT NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0)",
         "CREATE INDEX runs_queue ON runs (status, submitted)",
         "CREATE TABLE games (run_id TEXT NOT NULL REFERENCES runs(id), game INTEGER NOT NULL, "
         "difficulty TEXT NOT NULL, score INTEGER, result INTEGER NOT NULL, levels INTEGER NOT NULL, "
         "finished INTEGER NOT NULL, rank INTEGER NOT NULL, name TEXT NOT NULL, PRIMARY KEY (run_id, game))",
         "CREATE INDEX games_table ON games (difficulty, result)",
     }},
    {2,
     {
         "CREATE INDEX challenges_expires ON challenges (expires)",
     }},
    // A game is on the table once: its fingerprint (the replay's) is its
    // own. Games verified before fingerprints have none, and NULLs never clash.
    {3,
     {
         "ALTER TABLE games ADD COLUMN fingerprint TEXT",
         "CREATE UNIQUE INDEX games_fingerprint ON games (fingerprint)",
     }},
    // Each client's share: its key (an IPv6 /64 is one client) on its
    // challenges and runs, the bytes it posted, and the order in which the
    // queue handed out runs, so that clients take turns. Rows of before
    // count under their address, their bytes as stored.
    {4,
     {
         "ALTER TABLE challenges ADD COLUMN client_key TEXT NOT NULL DEFAULT ''",
         "UPDATE challenges SET client_key = client",
         "CREATE INDEX challenges_client ON challenges (client_key, used, expires)",
         "ALTER TABLE runs ADD COLUMN client_key TEXT NOT NULL DEFAULT ''",
         "ALTER TABLE runs ADD COLUMN bytes BIGINT NOT NULL DEFAULT 0",
         "ALTER TABLE runs ADD COLUMN claim_order BIGINT NOT NULL DEFAULT 0",
         "UPDATE runs SET client_key = client, bytes = LENGTH(recording)",
         "CREATE INDEX runs_client_status ON runs (client_key, status)",
         "CREATE INDEX runs_client_posted ON runs (client_key, submitted)",
         "CREATE INDEX runs_client_claims ON runs (client_key, claim_order)",
         "CREATE INDEX runs_claim_order ON runs (claim_order)",
         "CREATE INDEX runs_rejected_kept ON runs (submitted) WHERE status = 'rejected' AND recording <> ''",
     }},
    // The name the player gave the table with the run; runs posted before
    // (or without one) have none.
    {5,
     {
         "ALTER TABLE runs ADD COLUMN player TEXT",
     }},
    // Each verified run's ghost, the face's path its replay made, as hex;
    // runs verified before have none.
    {6,
     {
         "CREATE TABLE ghosts (run_id TEXT PRIMARY KEY REFERENCES runs(id), ghost TEXT NOT NULL)",
     }},
    // The day's challenge: each day's clock as first drawn, and the day on
    // a daily token and on the run posted with it (NULL for the others).
    {7,
     {
         "CREATE TABLE daily_clocks (day TEXT PRIMARY KEY, clock INTEGER NOT NULL)",
         "ALTER TABLE challenges ADD COLUMN day TEXT",
         "ALTER TABLE runs ADD COLUMN day TEXT",
         "CREATE INDEX runs_day ON runs (day, status)",
     }},
};

// How every refusal for a client's share begins.
constexpr const char* kClientShare = "this address has ";

// Housekeeping takes this many rows of each kind at a time, so that a
// backlog (a table of before) goes over many challenges, none held long.
constexpr int kSweepRows = 100;

// One client's challenges and runs counted one transaction at a time on
// PostgreSQL, so that two requests side by side cannot both take its last
// place; SQLite's transactions already are one at a time.
void lockClient(Database& db, const std::string& key) {
    if (db.postgres()) db.query("SELECT pg_advisory_xact_lock(7271, hashtext(?1))", {key});
}

// Columns are read back as text, so numbers are parsed here; NULL counts as 0, and text that is no
// number makes stoll throw.
std::int64_t number(const std::optional<std::string>& v) { return v ? std::stoll(*v) : 0; }

// Another verifier put one of the same games on the table while this one
// was deciding: the verdict is made again, and now sees it.
struct CopyRace {};

// The first of the verdict's games that is on the table already (or twice
// in the run itself): why the run is not taken.
std::optional<std::string> copiedGame(Database& db, const Verdict& v) {
    for (std::size_t i = 0; i < v.games.size(); ++i) {
        const std::string& mark = v.games[i].fingerprint;
        if (mark.empty()) continue;
        std::string game = "game " + std::to_string(i + 1);
        for (std::size_t j = 0; j < i; ++j)
            if (v.games[j].fingerprint == mark) return game + " is game " + std::to_string(j + 1) + " again";
        auto rows = db.query("SELECT run_id, game FROM games WHERE fingerprint = ?1", {mark});
        if (!rows.empty())
            return game + " is already on the table: it copies run " + rows[0][0].value_or("") + " (its game " +
                   rows[0][1].value_or("") + ")";
    }
    return std::nullopt;
}

}  // namespace

// MAX over an empty table still gives one row, holding NULL, so a new database reads as version 0.
// The schema_version table must exist already, which is why migrate creates it first.
int schemaVersion(Database& db) {
    auto rows = db.query("SELECT MAX(version) FROM schema_version");
    return rows.empty() || !rows[0][0] ? 0 : static_cast<int>(number(rows[0][0]));
}

void migrate(Database& db, int upTo) {
    inTransaction(db, [&] {
        // One migrating process at a time, from the first table on: a server
        // and its verifiers started together on a new database would each
        // create it (PostgreSQL refuses the second CREATE TABLE IF NOT
        // EXISTS while the first is uncommitted). SQLite's BEGIN IMMEDIATE
        // already is one at a time.
        if (db.postgres()) db.query("SELECT pg_advisory_xact_lock(7270)");
        db.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY)");
        std::set<std::int64_t> had;
        for (const Row& r : db.query("SELECT version FROM schema_version")) had.insert(number(r[0]));
        for (const Migration& m : kMigrations) {
            if (m.version > upTo || had.count(m.version)) continue;
            for (const std::string& sql : m.steps) db.query(sql);
            db.query("INSERT INTO schema_version (version) VALUES (?1)", {std::int64_t{m.version}});
        }
    });
}

std::optional<Refusal> storeChallenge(Database& db, const Challenge& c, const std::string& client,
                                      const ClientLimits& limits) {
    const std::string key = clientKey(client);
    return inTransaction(db, [&]() -> std::optional<Refusal> {
        // The housekeeping, as challenges come: challenges that expired
        // unused (a used one stays with its run), and the recordings of
        // runs rejected a day ago. Each challenge adds one row and takes
        // up to kSweepRows, so neither grows.
        db.query(
            "DELETE FROM challenges WHERE token IN (SELECT token FROM challenges WHERE used = 0 AND expires < ?1 "
            "LIMIT ?2)",
            {c.issued, std::int64_t{kSweepRows}});
        db.query(
            "UPDATE runs SET recording = '' WHERE id IN (SELECT id FROM runs WHERE status = 'rejected' AND "
            "recording <> '' AND submitted < ?1 LIMIT ?2)",
            {c.issued - kRejectedRecordingSeconds, std::int64_t{kSweepRows}});
        lockClient(db, key);
        if (limits.liveTokens > 0) {
            auto live = db.query("SELECT COUNT(*) FROM challenges WHERE client_key = ?1 AND used = 0 AND expires >= ?2",
                                 {key, c.issued});
            if (number(live[0][0]) >= limits.liveTokens)
                return Refusal{RefusalKind::OverShare,
                               kClientShare + std::to_string(limits.liveTokens) +
                                   " challenges it has not used yet: post a run with one of them, or wait until one "
                                   "expires"};
        }
        db.query(
            "INSERT INTO challenges (token, clock, expires, client, client_key, day) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {c.token, std::int64_t{c.clockSeconds}, c.expires, client, key, c.day ? Value{*c.day} : Value{nullptr}});
        return std::nullopt;
    });
}

std::uint32_t keepDailyClock(Database& db, const std::string& day, std::uint32_t drawn) {
    // Servers that draw it at once, with secrets of their own, agree on the
    // first one stored.
    db.query("INSERT INTO daily_clocks (day, clock) VALUES (?1, ?2) ON CONFLICT (day) DO NOTHING",
             {day, std::int64_t{drawn}});
    auto rows = db.query("SELECT clock FROM daily_clocks WHERE day = ?1", {day});
    if (rows.empty()) throw DatabaseError{"the day's clock was not kept"};
    return static_cast<std::uint32_t>(number(rows[0][0]));
}

namespace {

// Why the token cannot be taken now, from its row (clock, used, expires;
// none when it is unknown), or nothing.
std::optional<Refusal> tokenRefusal(const std::vector<Row>& rows, std::int64_t now) {
    if (rows.empty()) return Refusal{RefusalKind::NotFound, "unknown token"};
    if (number(rows[0][1])) return Refusal{RefusalKind::TokenUsed, "the token was used already"};
    if (number(rows[0][2]) < now) return Refusal{RefusalKind::Gone, "the token has expired"};
    return std::nullopt;
}

std::vector<Row> tokenRow(Database& db, const std::string& token) {
    return db.query("SELECT clock, used, expires FROM challenges WHERE token = ?1", {token});
}

}  // namespace

std::optional<std::uint32_t> takeToken(Database& db, const std::string& token, std::int64_t now, Refusal& refusal) {
    auto rows = db.query(
        "UPDATE challenges SET used = 1 WHERE token = ?1 AND used = 0 AND expires >= ?2 RETURNING clock", {token, now});
    if (!rows.empty()) return static_cast<std::uint32_t>(number(rows[0][0]));
    // Taken or expired since it was looked at: still said as its own.
    refusal =
        tokenRefusal(tokenRow(db, token), now).value_or(Refusal{RefusalKind::TokenUsed, "the token was used already"});
    return std::nullopt;
}

std::optional<std::string> queueRun(Database& db, const std::string& token, std::uint32_t clockSeconds,
                                    const std::string& recording, const std::string& client, std::int64_t now,
                                    Refusal& refusal, const ClientLimits& limits,
                                    const std::optional<std::string>& player) {
    const std::string key = clientKey(client);
    const auto bytes = static_cast<std::int64_t>(recording.size());
    return inTransaction(db, [&]() -> std::optional<std::string> {
        // The token's own refusal first: a run posted again with the token
        // it was taken with hears that it is in, and one whose token can
        // never be taken is not told to wait for its client's share. A
        // recording for another clock leaves the token as it was, and so
        // does a refusal for the client's share.
        auto own = tokenRow(db, token);
        if (auto why = tokenRefusal(own, now)) {
            refusal = *why;
            return std::nullopt;
        }
        if (number(own[0][0]) != std::int64_t{clockSeconds}) {
            refusal = {RefusalKind::Unreadable, "the recording's start clock is not its token's"};
            return std::nullopt;
        }
        lockClient(db, key);
        if (limits.outstandingRuns > 0) {
            auto waiting = db.query(
                "SELECT COUNT(*) FROM runs WHERE client_key = ?1 AND status IN ('queued', 'verifying')", {key});
            if (number(waiting[0][0]) >= limits.outstandingRuns) {
                refusal = {RefusalKind::OverShare, kClientShare + std::to_string(limits.outstandingRuns) +
                                                       " runs waiting for their verdict: post again once one has it"};
                return std::nullopt;
            }
        }
        if (limits.bytesPerDay > 0) {
            auto posted = db.query("SELECT COALESCE(SUM(bytes), 0) FROM runs WHERE client_key = ?1 AND submitted > ?2",
                                   {key, now - kBytesDaySeconds});
            if (number(posted[0][0]) + bytes > limits.bytesPerDay) {
                refusal = {RefusalKind::OverShare, std::string(kClientShare) + "posted " +
                                                       sizeText(number(posted[0][0])) + " of recordings in the last " +
                                                       std::to_string(kBytesDaySeconds / 3600) +
                                                       " hours, and the table takes " + sizeText(limits.bytesPerDay) +
                                                       " a day from one: try again later"};
                return std::nullopt;
            }
        }
        if (!takeToken(db, token, now, refusal)) return std::nullopt;
        std::string id = randomToken();
        db.query(
            "INSERT INTO runs (id, token, clock, client, client_key, recording, bytes, status, submitted, player, day) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'queued', ?8, ?9, (SELECT day FROM challenges WHERE token = ?2))",
            {id, token, std::int64_t{clockSeconds}, client, key, recording, bytes, now,
             player ? Value{*player} : Value{nullptr}});
        return id;
    });
}

std::optional<RunRow> findRun(Database& db, const std::string& id) {
    auto rows = db.query("SELECT id, status, reason, result, submitted, player, day FROM runs WHERE id = ?1", {id});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows[0];
    return RunRow{*r[0], *r[1], r[2].value_or(""), r[3].value_or(""), number(r[4]), r[5], r[6]};
}

std::optional<std::string> runRecording(Database& db, const std::string& id) {
    auto rows = db.query("SELECT recording FROM runs WHERE id = ?1", {id});
    if (rows.empty()) return std::nullopt;
    return rows[0][0];
}

std::optional<Claim> claimRun(Database& db, const std::string& worker, std::int64_t now, std::int64_t lease) {
    return inTransaction(db, [&]() -> std::optional<Claim> {
        // Runs that have worn out their attempts are given up first: those
        // whose verifiers died on them (the lease ran out) and those a
        // verifier gave back after failing on them.
        db.query(
            "UPDATE runs SET status = 'rejected', reason = 'the verifiers failed on it', worker = NULL "
            "WHERE attempts >= ?2 AND (status = 'queued' OR (status = 'verifying' AND lease_until < ?1))",
            {now, std::int64_t{kMaxAttempts}});
        // Clients take turns: first the client whose last claim is the
        // oldest (a client never served has none), its oldest run.
        std::string pick =
            "SELECT id FROM runs r WHERE status = 'queued' OR (status = 'verifying' AND lease_until < ?1) "
            "ORDER BY (SELECT MAX(p.claim_order) FROM runs p WHERE p.client_key = r.client_key), submitted, id "
            "LIMIT 1";
        if (db.postgres()) pick += " FOR UPDATE SKIP LOCKED";
        auto rows = db.query(
            "UPDATE runs SET status = 'verifying', worker = ?2, lease_until = ?3, attempts = attempts + 1, "
            "claim_order = (SELECT COALESCE(MAX(claim_order), 0) + 1 FROM runs) WHERE id = (" +
                pick + ") RETURNING id, recording, clock, attempts",
            {now, worker, now + lease});
        if (rows.empty()) return std::nullopt;
        const Row& r = rows[0];
        return Claim{*r[0], *r[1], static_cast<std::uint32_t>(number(r[2])), static_cast<int>(number(r[3]))};
    });
}

bool finishRun(Database& db, const std::string& id, const std::string& worker, const Verdict& given,
               const std::string& ghost) {
    for (int attempt = 0;; ++attempt) {
        try {
            return inTransaction(db, [&] {
                Verdict v = given;
                if (v.verified)
                    if (auto copy = copiedGame(db, v)) {
                        v.verified = false;
                        v.reason = *copy;
                    }
                db.query(
                    "UPDATE runs SET status = ?3, reason = ?4, result = ?5, worker = NULL "
                    "WHERE id = ?1 AND worker = ?2 AND status = 'verifying'",
                    {id, worker, std::string(v.verified ? "verified" : "rejected"), v.reason,
                     v.result.empty() ? Value{nullptr} : Value{v.result}});
                if (db.changes() != 1) return false;
                if (v.verified)
                    for (std::size_t i = 0; i < v.games.size(); ++i) {
                        const GameRow& g = v.games[i];
                        // PostgreSQL waits here for a transaction that adds
                        // the same game, then does nothing once it is in.
                        db.query(
                            "INSERT INTO games (run_id, game, difficulty, score, result, levels, finished, rank, name, "
                            "fingerprint) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                            "ON CONFLICT (fingerprint) DO NOTHING",
                            {id, static_cast<std::int64_t>(i + 1), g.difficulty,
                             g.score ? Value{std::int64_t{*g.score}} : Value{nullptr}, std::int64_t{g.result},
                             std::int64_t{g.levels}, std::int64_t{g.finished}, std::int64_t{g.rank}, g.name,
                             g.fingerprint.empty() ? Value{nullptr} : Value{g.fingerprint}});
                        if (db.changes() != 1) throw CopyRace{};
                    }
                if (v.verified && !ghost.empty()) storeGhost(db, id, ghost);
                return true;
            });
        } catch (const CopyRace&) {
            // The second time the copy is seen before the insert.
            if (attempt > 0) throw DatabaseError{"a game of run " + id + " clashes with the table but names no run"};
        }
    }
}

void releaseRun(Database& db, const std::string& id, const std::string& worker, bool counted) {
    db.query(
        "UPDATE runs SET status = 'queued', worker = NULL, attempts = attempts - ?3 "
        "WHERE id = ?1 AND worker = ?2 AND status = 'verifying'",
        {id, worker, std::int64_t{counted ? 0 : 1}});
}

namespace {

constexpr const char* kTableColumns =
    "SELECT g.run_id, g.name, g.result, g.levels, g.score, r.submitted, r.player, g.difficulty FROM games g "
    "JOIN runs r ON r.id = g.run_id WHERE r.status = 'verified' ";
constexpr const char* kTableOrder = " ORDER BY g.result DESC, r.submitted, g.run_id, g.game LIMIT ?2";

std::vector<TableEntry> tableEntries(const std::vector<Row>& rows) {
    std::vector<TableEntry> out;
    for (const Row& r : rows) {
        TableEntry e{
            *r[0], r[1].value_or(""), static_cast<int>(number(r[2])), static_cast<int>(number(r[3])), {}, number(r[5]),
            r[6],  r[7].value_or("")};
        if (r[4]) e.score = static_cast<int>(number(r[4]));
        out.push_back(e);
    }
    return out;
}

}  // namespace

std::vector<TableEntry> bestGames(Database& db, const std::string& difficulty, int limit,
                                  const std::optional<std::string>& day) {
    const std::string where = day ? "AND g.difficulty = ?1 AND r.day = ?3" : "AND g.difficulty = ?1";
    std::vector<Value> params{difficulty, std::int64_t{limit}};
    if (day) params.push_back(*day);
    return tableEntries(db.query(kTableColumns + where + kTableOrder, params));
}

DailySummary dailySummary(Database& db, const std::string& day, int best) {
    DailySummary s;
    auto counts =
        db.query("SELECT COUNT(DISTINCT client_key), COUNT(*) FROM runs WHERE day = ?1 AND status = 'verified'", {day});
    s.players = number(counts[0][0]);
    s.runs = number(counts[0][1]);
    s.best =
        tableEntries(db.query(std::string(kTableColumns) + "AND r.day = ?1" + kTableOrder, {day, std::int64_t{best}}));
    return s;
}

// GROUP BY gives no row for a status without runs; those counts keep the 0 they start with.
QueueCounts queueCounts(Database& db) {
    QueueCounts c;
    for (const Row& r : db.query("SELECT status, COUNT(*) FROM runs GROUP BY status")) {
        std::int64_t n = number(r[1]);
        if (*r[0] == "queued") c.queued = n;
        if (*r[0] == "verifying") c.verifying = n;
        if (*r[0] == "verified") c.verified = n;
        if (*r[0] == "rejected") c.rejected = n;
    }
    return c;
}

}  // namespace server
