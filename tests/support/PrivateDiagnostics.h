#ifndef KORVANE_TEST_PRIVATEDIAGNOSTICS_H
#define KORVANE_TEST_PRIVATEDIAGNOSTICS_H

#include <string>
#include <vector>

namespace korvane_test {

// The diagnostic lines of a test program go nowhere unless a test captures
// them: the host's /dev/log never sees one. Every test program's main calls
// KeepDiagnosticsPrivate (support/TestMain.cpp,
// support/QuietServiceLogMain.cpp), which links in what follows: from the
// program's start, the diagnostics of the code under test - those of
// libkorvanesocket's own copy of that code too - and the program's
// syslog(3) calls (the manager's log) go to NowhereSocket() while a test
// names no other socket, so a line costs what it costs on a board whose
// logger is not running: it is dropped and counted.
void KeepDiagnosticsPrivate();

// A socket name no process can ever bind (a name under /dev/null).
const char* NowhereSocket();

// For a process whose /dev/log is a socket of the test (the child of
// CaptureLog or SpawnWithOwnDevLog, in a mount namespace of its own): the
// lines go to /dev/log from now on.
void SendDiagnosticsToOwnDevLog();

// Whether this process may make a mount namespace with a private "/" (root,
// and not in a plain chroot).
bool PrivateMountNamespaces();

// For a program a test starts itself (korvane-manager, korvane-service,
// tmux), rather than on a sandbox board: the shell words to put in front of
// its command ("devlog-watch --nowhere -- "), which run it in a mount
// namespace whose /dev has no log, so its lines are dropped as on a board
// whose logger is not running; "" where that cannot be made (not root, or
// a plain chroot).
// The program keeps its pid, its status and its signals.
std::string WithoutHostLog();

// The same for a program started from its words (StartProgram,
// RunProgram): `argv` with devlog-watch in front where it can be made.
std::vector<std::string> WithoutHostLog(std::vector<std::string> argv);

}  // namespace korvane_test

#endif
