// Games the online table's tests play, each from a start clock it was
// found at: what a game does depends on the time of day it starts at.
#pragma once

#include <string>

namespace table_games {

// From 12:34:56, on easy: two levels with jumps, left with Esc in the
// second, 640 Kr, rank 1 in the default table as "Bench"; out at 3188.
inline const std::string kRankedClock = "12:34:56";
inline const std::string kRankedGame =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Left\n1316 release Left\n"
    "1368 press Right\n1486 release Right\n1501 press Left\n2068 release Left\n2088 release LCtrl\n2188 tap Esc\n"
    "2488 type Bench\n2588 tap Enter\n2888 tap Space\n3188 tap Esc\n";
// The same game from 12:30:00: every key 20,718 retraces later starts it at
// the same hundredth of the same second (the time of day moves on in
// steps of 1/18.2 s).
inline const std::string kEarlierClock = "12:30:00";
inline constexpr int kEarlierBy = 20718;

// All four levels ended at once by the hidden combination: Num Lock on,
// Alt and right Shift held. Its result is 0.
inline const std::string kSkippedGame =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n850 tap NumLock\n860 press LAlt\n860 press RShift\n"
    "2900 release LAlt\n2900 release RShift\n3200 tap Space\n3500 tap Esc\n";

// `keys` with every line's retrace moved on by `by` and the name typed
// changed to `name`: a thief's copy of a script or a recording's script
// lines (other lines stay as they are).
std::string retimed(const std::string& keys, int by, const std::string& name);

}  // namespace table_games
