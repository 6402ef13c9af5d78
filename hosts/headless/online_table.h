// The headless host as a client of the online table: --challenge prints
// one (its token and clock, as JSON), --submit posts a recording made from
// that clock and follows it to its verdict, so that scripts and tests play
// for a table without the window.
#pragma once

#include "hosts/headless/options.h"

namespace hosts::headless {

// Exit statuses: 0 a challenge printed, or the run verified; 1 the run
// rejected (or refused), the reason on stderr; 69 the table out of reach,
// or no verdict within the wait; 64 a recording that cannot be read.
int askChallenge(const Options& options);
int submitRun(const Options& options);

}  // namespace hosts::headless
