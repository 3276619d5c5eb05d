#ifndef KORVANE_MANAGER_UTILS_H
#define KORVANE_MANAGER_UTILS_H

#include <string>

#include "ShellRunner.h"

// The manager's one door to the shell. Formats the command printf-style into
// a buffer sized to the command (a command is run whole, never cut), runs it
// through the shell runner and returns ecode_check(status): 0 when the
// command exited 0, -1 for any failure. Callers that hold a composed command
// pass it as the argument of "%s", never as the format.
int exec_cmd(const char* cmd_fmt, ...) __attribute__((format(printf, 1, 2)));

// Turns a system() status into 0 or -1: -1 when the shell could not be run,
// when the command died of a signal, or when it exited non-zero.
int ecode_check(int status);

#endif
