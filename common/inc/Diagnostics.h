#ifndef KORVANE_DIAGNOSTICS_H
#define KORVANE_DIAGNOSTICS_H

#include <cstdarg>
#include <string>

// Diagnostic lines that never wait on the system logger. syslog(3) blocks
// while the logger's socket queue is full, and a logger that is stopped or
// busy rotating its own files would stop every command with it. Here a line
// the logger does not take at once goes to a bounded backlog (4096 lines,
// 1 MiB) that a writer thread of its own sends as the logger reads: a burst
// of trace lines, which outruns even a healthy logger for a moment (its
// queue holds ten datagrams on Linux), loses nothing, and the thread that
// wrote the line goes on at once. A line that finds the backlog full, or no
// logger at all, is dropped and counted; a logger that takes nothing of the
// backlog for a second costs the backlog, and from then on a line it
// does not take at once is dropped at once, until one gets through again.
// The next line that gets through is preceded by one that says how many
// were dropped.
//
// Lines look like those of syslog(3) without openlog: "<pri>Mmm dd hh:mm:ss
// program: text", facility user unless the priority names another. Safe to
// call from any thread.

// The levels of the service ini: 0 nothing, 1 errors, 2 warnings, 3 info,
// 4 debug.
enum DiagnosticLevel {
    kDiagNone = 0,
    kDiagError = 1,
    kDiagWarn = 2,
    kDiagInfo = 3,
    kDiagDebug = 4,
};

// The level lines of DiagnosticAt are filtered by (warnings and errors until
// a program says otherwise).
void SetDiagnosticLevel(int level);
int GetDiagnosticLevel();

// Sends one line whatever the level.
void SendDiagnostic(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VSendDiagnostic(int priority, const char* format, va_list args);

// Sends one line when `level` is within the level in force.
void DiagnosticAt(int level, int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Sends one audit line (`text` behind the usual header) the same way,
// never waiting; a dropped audit line is counted apart from the diagnostic
// lines, and the next audit line that is taken ends in " dropped_before=N"
// when N were dropped before it (a taken line that is dropped later, with
// the backlog, counts again for itself and those it told of). Returns 0
// when the line was dropped, else 1 + the count it carries.
unsigned long SendAuditLine(int priority, const std::string& text);
// Audit lines dropped and not yet told in a line that got through (those
// told only in a line still in the backlog included).
unsigned long DroppedAuditLines();

// Lines dropped since the last notice got through.
unsigned long DroppedDiagnostics();
// Lines in the backlog, not yet taken by the logger.
unsigned long PendingDiagnostics();

// Where the lines go: "/dev/log" unless a test names another socket ("" for
// the default again); DiagnosticSocket tells the one named last.
void SetDiagnosticSocket(const std::string& path);
std::string DiagnosticSocket();

#endif
