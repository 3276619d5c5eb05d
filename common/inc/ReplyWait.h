#ifndef KORVANE_REPLYWAIT_H
#define KORVANE_REPLYWAIT_H

#include <string>

// How long a client waits for the service's reply to a command text, by the
// kind of work the command makes the service do (the wait of the row of the
// command table the service routes the text to):
// - a query, a setting written to a file alone (rotate, compress, a key), a
//   copy (it only starts): kQuickWaitSeconds;
// - a setting followed by an rsyslog restart (enable, disable, level,
//   logmaxsize, path, encryption on or off), start, stop and restart of the
//   system, set default: kRestartWaitSeconds, room for the six restart
//   attempts on a loaded board;
// - package all and the deletes, which run as long as their files take:
//   kLongWorkWaitSeconds, the bound of a wait anyone keeps up with.
constexpr double kQuickWaitSeconds = 5;
constexpr double kRestartWaitSeconds = 30;
constexpr double kLongWorkWaitSeconds = 600;

// The wait for `command` ("korvanectl set ap kernlog level 3" or without the
// prefix), in seconds.
double ReplyWaitSeconds(const std::string& command);

#endif
