#ifndef KORVANE_SHELLRUNNER_H
#define KORVANE_SHELLRUNNER_H

#include <cstdarg>
#include <functional>
#include <string>

// The seam under the programs' exec_cmd: every shell command they run goes
// through RunShellCommand, whose runner tests can replace.

// Runs one composed command text and returns a system()-style status. The
// default runs it as system() does ("sh -c"), except that the command's
// standard error is kept for LastShellErrors instead of reaching the
// program's own; tests put a recorder in its place.
using ShellRunner = std::function<int(const std::string& command)>;

// Installs `runner` (an empty function restores system()) and returns the
// runner that was in force.
ShellRunner SetShellRunner(ShellRunner runner);

// Puts `runner` in force for the calling thread alone while the object
// lives: the process-wide runner and every other thread are left as they
// are (a plan of a command records what it would run while queries on other
// threads run theirs).
class ThreadShellRunner {
public:
    explicit ThreadShellRunner(ShellRunner runner);
    ~ThreadShellRunner();
    ThreadShellRunner(const ThreadShellRunner&) = delete;
    ThreadShellRunner& operator=(const ThreadShellRunner&) = delete;

private:
    ShellRunner m_runner;
    ShellRunner* m_old;
};

// Runs `command` through the runner in force (the thread's, else the
// process-wide one).
int RunShellCommand(const std::string& command);

// What the last command RunShellCommand ran on this thread wrote to its
// standard error (at most 8 KiB); "" when the runner was replaced.
std::string LastShellErrors();

// Formats a command printf-style into a text sized to it, so that a command
// is run whole or not at all, never cut. 0, or -1 when it cannot be formatted.
int FormatCommand(std::string* command, const char* format, va_list args);

#endif
