#ifndef KORVANE_UTILS_H
#define KORVANE_UTILS_H

#include <string>

#include "ShellRunner.h"

// The one door to the shell for the service. Formats the command printf-style
// into a buffer sized to the command (a command is run whole, never cut),
// runs it through the shell runner, logs "%s exit with %d" and returns
// ecode_check(status): 0 when the command exited 0, -1 otherwise.
// Callers that hold a composed command pass it as the argument of "%s".
int exec_cmd(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Turns a system() status into 0 (exit code 0) or -1, logging the detail.
int ecode_check(int status);

#endif
