#ifndef KORVANE_DIAGNOSTICS_H
#define KORVANE_DIAGNOSTICS_H

#include <cstdarg>
#include <string>

// Diagnostic lines that never wait for long on the system logger. syslog(3)
// blocks while the logger's socket queue is full, and a logger that is
// stopped or busy rotating its own files would stop every command with it.
// Here a logger that has been taking the lines gets a short moment (50 ms)
// when its queue is full, since a burst of trace lines outruns even a healthy
// one (the queue holds ten datagrams on Linux); a line it does not take then
// is dropped and counted, and from then on no line waits at all until one
// gets through again. The next line that gets through is preceded by one
// that says how many were dropped.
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

// Lines dropped since the last notice got through.
unsigned long DroppedDiagnostics();

// Where the lines go: "/dev/log" unless a test names another socket.
void SetDiagnosticSocket(const std::string& path);

#endif
