// The ghosts of verified runs: each run's face path as its replay made it
// (hosts/session/ghost_path.h), kept beside the run and served to whoever
// races it. Both databases hold text alone, so the bytes are kept as hex.
#pragma once

#include <optional>
#include <string>

#include "server/database.h"

namespace server {

// Within the verdict's transaction, for a run just verified.
void storeGhost(Database& db, const std::string& runId, const std::string& bytes);
// A verified run's ghost; none for a run unknown, not verified, or
// verified before ghosts were kept (or whose ghost is not one this
// server reads).
std::optional<std::string> runGhost(Database& db, const std::string& runId);

}  // namespace server
