// The files a session reads, and the hash a recording names each by: taken
// through the emulated PC's own file access, so that a name means what it
// means to the program, and of no more bytes than the program can read, so
// that no file in their place (a link to a huge one) is read through.
#pragma once

#include <cstddef>
#include <optional>

#include "hosts/session/hash.h"

namespace hosts::session {

// The files a session reads, the hi-score file last.
extern const char* const kSessionFiles[7];

// The hash of session file `which` (of kSessionFiles) in the emulated PC's
// folder, as a recording names it; none when it is missing.
std::optional<Hash> hashOfSessionFile(std::size_t which);

}  // namespace hosts::session
