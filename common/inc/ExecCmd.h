#ifndef KORVANE_EXECCMD_H
#define KORVANE_EXECCMD_H

#include <string>

#include "ShellRunner.h"

// The one door to the shell for the service and the manager. Formats the
// command printf-style into a text sized to the command (a command is run
// whole, never cut), runs it through the shell runner and returns
// ecode_check(status): 0 when the command exited 0, -1 for any failure.
// Callers that hold a composed command pass it as the argument of "%s",
// never as the format.
//
// Its diagnostics follow the program's diagnostic level: "%s exit with %d"
// for every command (info), the detail of ecode_check, and, for a command
// that failed, "exec_cmd %s failed, status 0x%x" (error). Keys in the
// command text are masked. Callable from any thread.
int exec_cmd(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes what the last shell command of this thread wrote to its standard
// error to the diagnostic log, one warning a line, behind `shown` (the
// command, keys masked). exec_cmd does so for every command.
void LogShellErrors(const std::string& shown);

// Turns a system() status into 0 or -1: -1 when the shell could not be run,
// when the command died of a signal, or when it exited non-zero; the detail
// goes to the diagnostic log.
int ecode_check(int status);

#endif
