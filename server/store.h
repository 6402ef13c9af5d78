// The table's records, on either database: the schema and its migrations,
// the challenges, the runs and their queue, the verified games.
//
// A run goes queued -> verifying (a worker holds it until its lease ends)
// -> verified or rejected. A worker that dies leaves its lease to run out
// and the run to the next worker; a worker that comes back late finds its
// lease gone and stores nothing, so no run reaches the table twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/database.h"
#include "server/refusal.h"

namespace server {

// Brings the schema up to the newest version (or to `upTo`, for a table
// of before in a test); safe to run from many processes at once.
void migrate(Database& db, int upTo = 1000);
int schemaVersion(Database& db);

struct Challenge {
    std::string token;
    std::uint32_t clockSeconds = 0;
    std::int64_t expires = 0;  // seconds since the epoch
    // When it was drawn: what has expired by then goes (challenges never
    // used, rejected runs' recordings a day old) and the client's live
    // tokens are those that expire after it. 0: nothing goes.
    std::int64_t issued = 0;
    // A daily token's UTC day (YYYY-MM-DD): its run goes to that day's
    // table too. None for an ordinary token.
    std::optional<std::string> day = std::nullopt;
};

// The day's clock as the database keeps it: the first one drawn for the
// day (`drawn`, when none was kept yet).
std::uint32_t keepDailyClock(Database& db, const std::string& day, std::uint32_t drawn);

// What one client (its clientKey()) may have at once, so that one cannot
// fill the queue or the disk for everyone: each 0 for no limit.
inline constexpr int kLiveTokensPerClient = 4;  // drawn, not yet used or expired
inline constexpr int kOutstandingRunsPerClient = 3;  // queued or verifying
// Recordings posted in the last day; a five-minute game is about 20 KB.
inline constexpr std::int64_t kRecordingBytesPerClientDay = 4 * 1024 * 1024;
// The day of a client's bytes: what it posted this long ago counts no more.
inline constexpr std::int64_t kBytesDaySeconds = 24 * 3600;
static_assert(kBytesDaySeconds % 3600 == 0, "its refusal counts it in hours");
// A rejected run's recording is kept this long; its verdict for ever.
inline constexpr std::int64_t kRejectedRecordingSeconds = 24 * 3600;

struct ClientLimits {
    int liveTokens = 0, outstandingRuns = 0;
    std::int64_t bytesPerDay = 0;
};
inline constexpr ClientLimits kDefaultClientLimits{kLiveTokensPerClient, kOutstandingRunsPerClient,
                                                   kRecordingBytesPerClientDay};

// Stores the challenge for `client` (an address, counted by its key) and
// does the table's housekeeping; the refusal (OverShare) when the client
// holds all the live tokens it may.
std::optional<Refusal> storeChallenge(Database& db, const Challenge& c, const std::string& client,
                                      const ClientLimits& limits = {});

// Takes the token for one run: its start clock, or none when it is
// unknown, used or expired (the refusal in `refusal`).
std::optional<std::uint32_t> takeToken(Database& db, const std::string& token, std::int64_t now, Refusal& refusal);

// Takes the token and queues the run in one step, with the name the
// player gave (checked already; none: posted without one); the run's id,
// or none with the refusal (the token left as it was): another clock than
// the token's, the client past its share, or the token's own. `client` is
// an address, counted by its key against `limits`.
std::optional<std::string> queueRun(Database& db, const std::string& token, std::uint32_t clockSeconds,
                                    const std::string& recording, const std::string& client, std::int64_t now,
                                    Refusal& refusal, const ClientLimits& limits = {},
                                    const std::optional<std::string>& player = std::nullopt);

struct GameRow {
    std::string difficulty;
    std::optional<int> score;
    int result = 0, levels = 0, rank = 0;
    bool finished = false;
    std::string name;
    std::string fingerprint;  // the replay's for the game; one row per game on the table
};

struct RunRow {
    std::string id, status, reason, result;  // result: the replay's JSON, once verified
    std::int64_t submitted = 0;
    std::optional<std::string> player;  // the name given with the run, if any
    std::optional<std::string> day;  // posted with a daily token of that day
};

std::optional<RunRow> findRun(Database& db, const std::string& id);
// A run's recording; empty once a rejected run's has gone.
std::optional<std::string> runRecording(Database& db, const std::string& id);

struct Claim {
    std::string id, recording;
    std::uint32_t clockSeconds = 0;
    int attempts = 0;
};

inline constexpr int kMaxAttempts = 3;

// A queued run (or one whose lease ran out), held by `worker` until now +
// lease seconds. Clients take turns: the next run is the oldest of the
// client whose last run was claimed longest ago (or never), so a client
// with many runs queued delays another's by one run at most for each
// verifier.
std::optional<Claim> claimRun(Database& db, const std::string& worker, std::int64_t now, std::int64_t lease);

struct Verdict {
    bool verified = false;
    std::string reason, result;
    std::vector<GameRow> games;
};

// Stores the verdict if the worker still holds the run; false when its
// lease was lost (another worker has it, or had it). A verified run with a
// game already on the table is stored rejected, naming the run it copies.
// `ghost`: the replay's ghost file (ghost_store.h), kept with a verified run.
bool finishRun(Database& db, const std::string& id, const std::string& worker, const Verdict& verdict,
               const std::string& ghost = {});
// Hands a run back to the queue after a failure. `counted`: the failure may
// be the run's doing (its replay came to no verdict), so the attempt counts
// towards kMaxAttempts; a failure of the verifier's own (no scratch folder,
// no fork, a file it could not copy) gives the attempt back.
void releaseRun(Database& db, const std::string& id, const std::string& worker, bool counted);

struct TableEntry {
    std::string runId, name;  // name: the one typed in the game
    int result = 0, levels = 0;
    std::optional<int> score;
    std::int64_t submitted = 0;
    std::optional<std::string> player;  // the run's, as given with it
    std::string difficulty;
};

// The best games of a difficulty; with a day, of the runs posted with that
// day's daily tokens only.
std::vector<TableEntry> bestGames(Database& db, const std::string& difficulty, int limit,
                                  const std::optional<std::string>& day = std::nullopt);

// A day's daily table in short: how many clients and runs have a verified
// daily run of that day, and its best games of any difficulty (the result
// counts the difficulty in).
struct DailySummary {
    std::int64_t players = 0, runs = 0;
    std::vector<TableEntry> best;
};
DailySummary dailySummary(Database& db, const std::string& day, int best);

struct QueueCounts {
    std::int64_t queued = 0, verifying = 0, verified = 0, rejected = 0;
};
QueueCounts queueCounts(Database& db);

}  // namespace server
