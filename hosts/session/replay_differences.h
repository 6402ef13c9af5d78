// What a replay finds unlike its recording, one line each in the words the
// hosts print them in: the files it starts from, the results it ends with,
// the program that made it; and what the recording lacks for telling.
#pragma once

#include <string>
#include <vector>

#include "hosts/session/recording.h"

namespace hosts::session {

// What differs between a recording's start and this one: one line each,
// empty when they are the same files.
std::vector<std::string> startDifferences(const Start& recorded, const Start& found);
// What differs between two sessions' results, named.
std::vector<std::string> resultDifferences(const Results& recorded, const Results& replayed);
// "made by plumpedal 1.0.0; this is 1.1.0" when the recording says it was
// made by another version than this one; empty otherwise.
std::string otherVersion(const Start& recorded);

// The result lines a recording lacks ("result screen", ...): what --verify
// could not check.
std::vector<std::string> missingResults(const Results& results);
// The file lines a recording lacks ("file Kv.Pcx", ...): the data files
// --verify could not check.
std::vector<std::string> missingFiles(const Start& start);

}  // namespace hosts::session
