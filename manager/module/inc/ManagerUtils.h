#ifndef KORVANE_MANAGER_UTILS_H
#define KORVANE_MANAGER_UTILS_H

#include <functional>
#include <string>

// The manager's one door to the shell. Formats the command printf-style into
// a buffer sized to the command (a command is run whole, never cut), runs it
// through the shell runner and returns ecode_check(status): 0 when the
// command exited 0, -1 for any failure. Callers that hold a composed command
// pass it as the argument of "%s", never as the format.
int exec_cmd(const char* cmd_fmt, ...) __attribute__((format(printf, 1, 2)));

// Turns a system() status into 0 or -1: -1 when the shell could not be run,
// when the command died of a signal, or when it exited non-zero.
int ecode_check(int status);

// Runs one composed command text and returns a system()-style status. The
// default runs it with system(); tests put a recorder in its place.
using ShellRunner = std::function<int(const std::string& command)>;

// Installs `runner` (an empty function restores system()) and returns the
// runner that was in force.
ShellRunner SetShellRunner(ShellRunner runner);

#endif
