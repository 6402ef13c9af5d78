// The exit statuses of every program of the project, beside the game's own
// (1 after quitting, a run-time error's code): the meanings of sysexits.h,
// so a script can tell a bad command line from a damaged input.
#pragma once

namespace hosts::session::exit_status {

inline constexpr int Ok = 0;
inline constexpr int Differs = 1;  // --verify: the replay differs from the recording
inline constexpr int Failure = 1;  // a tool could not do its work (a module refused, a full disk)
inline constexpr int Usage = 64;  // EX_USAGE: bad arguments, an unreadable input, an output refused
inline constexpr int DataError = 65;  // EX_DATAERR: a recording made with other data files
inline constexpr int NoInput = 66;  // EX_NOINPUT: a folder or database named cannot be opened
inline constexpr int Unavailable = 69;  // EX_UNAVAILABLE: no display, no service to reach
inline constexpr int Software = 70;  // EX_SOFTWARE: the session could not be kept to its end
inline constexpr int CantCreate = 73;  // EX_CANTCREAT: no folder to play in

}  // namespace hosts::session::exit_status
