// Every host keeps the recordings of its sessions (the window in the
// player's folder, the page in the browser's storage): the newest 50, and
// every session that entered the hi-score table. A name says the date and
// the best result (score x difficulty, as the table holds it), and "table"
// for one that entered it, and "online" for a session played for the online
// table (from its clock and the default table), so the names sort by date:
//   2025-06-01_14.30.12_1250_table.rec    2025-06-01_14.31.40.rec (no game)
//   2025-06-01_15.02.09_230_table_online.rec
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "hosts/session/run_watch.h"

namespace hosts::session {

inline constexpr std::size_t kKeptRuns = 50;

// The name a session gets, without its ".rec" (nor a number for a second
// session in one second), in local time.
std::string keptName(std::time_t when, const std::vector<GameResult>& games, bool online = false);

}  // namespace hosts::session
