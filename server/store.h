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

namespace server {

// Brings the schema up to the newest version; safe to run from many
// processes at once.
void migrate(Database& db);
int schemaVersion(Database& db);

struct Challenge {
    std::string token;
    std::uint32_t clockSeconds = 0;
    std::int64_t expires = 0;  // seconds since the epoch
};

void storeChallenge(Database& db, const Challenge& c, const std::string& client);

// Takes the token for one run: its start clock, or none when it is
// unknown, used or expired (the reason in `refusal`).
std::optional<std::uint32_t> takeToken(Database& db, const std::string& token, std::int64_t now, std::string& refusal);

// Takes the token and queues the run in one step; the run's id, or none
// with the reason.
std::optional<std::string> queueRun(Database& db, const std::string& token, std::uint32_t clockSeconds,
                                    const std::string& recording, const std::string& client, std::int64_t now,
                                    std::string& refusal);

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
};

std::optional<RunRow> findRun(Database& db, const std::string& id);
std::optional<std::string> runRecording(Database& db, const std::string& id);

struct Claim {
    std::string id, recording;
    std::uint32_t clockSeconds = 0;
    int attempts = 0;
};

inline constexpr int kMaxAttempts = 3;

// The oldest queued run (or one whose lease ran out), held by `worker`
// until now + lease seconds.
std::optional<Claim> claimRun(Database& db, const std::string& worker, std::int64_t now, std::int64_t lease);

struct Verdict {
    bool verified = false;
    std::string reason, result;
    std::vector<GameRow> games;
};

// Stores the verdict if the worker still holds the run; false when its
// lease was lost (another worker has it, or had it). A verified run with a
// game already on the table is stored rejected, naming the run it copies.
bool finishRun(Database& db, const std::string& id, const std::string& worker, const Verdict& verdict);
// Hands a run back to the queue after a failure of the verifier's own.
void releaseRun(Database& db, const std::string& id, const std::string& worker);

struct TableEntry {
    std::string runId, name;
    int result = 0, levels = 0;
    std::optional<int> score;
    std::int64_t submitted = 0;
};

std::vector<TableEntry> bestGames(Database& db, const std::string& difficulty, int limit);

struct QueueCounts {
    std::int64_t queued = 0, verifying = 0, verified = 0, rejected = 0;
};
QueueCounts queueCounts(Database& db);

}  // namespace server
