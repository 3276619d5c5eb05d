#include "DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include "Diagnostics.h"

// Everything is logged until the service ini has been read.
int DebugLog::s_loglevel = MMI_LOG_DEBUG;

namespace {

const int kLogBufferSize = 1024;

void WriteRecord(int priority, const char* format, va_list args)
{
    char buf[kLogBufferSize];
    // Longer text is cut to the first 1023 characters.
    vsnprintf(buf, sizeof buf, format, args);
    // Never waits on the system logger: a stopped logger must not stop the
    // command that writes the line.
    SendDiagnostic(LOG_USER | priority, "[tid:%d] %s", static_cast<int>(syscall(SYS_gettid)), buf);
}

}  // namespace

#define KORVANE_LOG_AT(threshold, priority)        \
    do {                                           \
        if (s_loglevel < (threshold)) {            \
            return 0;                              \
        }                                          \
        va_list args;                              \
        va_start(args, format);                    \
        WriteRecord((priority), format, args);     \
        va_end(args);                              \
        return 0;                                  \
    } while (0)

int DebugLog::Error(const char* format, ...) { KORVANE_LOG_AT(MMI_LOG_ERR, LOG_ERR); }
int DebugLog::Warn(const char* format, ...) { KORVANE_LOG_AT(MMI_LOG_WARN, LOG_WARNING); }
int DebugLog::Info(const char* format, ...) { KORVANE_LOG_AT(MMI_LOG_INFO, LOG_INFO); }
int DebugLog::Debug(const char* format, ...) { KORVANE_LOG_AT(MMI_LOG_DEBUG, LOG_DEBUG); }

int DebugLog::ConsoleLog(const char* format, ...)
{
    char buf[kLogBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    printf("%s", buf);
    return 0;
}

void DebugLog::setLogLevel(int level)
{
    s_loglevel = level;
    // The shell helper's lines follow the same level.
    SetDiagnosticLevel(level);
}

int DebugLog::getLogLevel() { return s_loglevel; }
