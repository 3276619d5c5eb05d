/*
 * Formats the manager's diagnostics and writes them to syslog, and to stdout as well while the
 * debug switch is on. The UM_ functions differ only in priority and tag; each passes its arguments
 * to WriteLine and returns 0, so logging gives a caller no error to handle.
 */
#include "KorvaneManagerLog.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace {

const char kIdentity[] = "Korvane-manager";
// Long lines are cut, not refused: a diagnostic must never fail its caller.
const size_t kLineSize = 256;

int debug_on_off = DEBUG_STATUES_OFF;

void WriteLine(int priority, const char* syslog_format, const char* format, va_list args)
{
    char buf[kLineSize];
    if (vsnprintf(buf, sizeof buf, format, args) < 0) {
        buf[0] = '\0';
    }
    if (debug_on_off == DEBUG_STATUES_ON) {
        printf("%s\r\n", buf);
        fflush(stdout);
    }
    // The finished line goes in as an argument, not as the format, so a percent sign in a logged
    // reply is printed as it stands.
    syslog(priority, syslog_format, kIdentity, buf);
}

}  // namespace

int UM_DEBUG(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LOG_USER | LOG_DEBUG, "%s[DEBUG]%s", format, args);
    va_end(args);
    return 0;
}

int UM_INFO(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LOG_USER | LOG_INFO, "%s[DEBUG]%s", format, args);
    va_end(args);
    return 0;
}

int UM_WARN(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LOG_USER | LOG_WARNING, "%s[WARN]%s", format, args);
    va_end(args);
    return 0;
}

int UM_ERROR(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LOG_USER | LOG_ERR, "%s[ERROR]%s", format, args);
    va_end(args);
    return 0;
}

int SetDebugOnOff(int debug_onoff)
{
    debug_on_off = debug_onoff;
    return 0;
}
