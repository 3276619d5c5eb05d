#ifndef KORVANE_DEBUGLOG_H
#define KORVANE_DEBUGLOG_H

// The service's own trace, written to syslog (facility user) as
// "[tid:%d] %s" lines and filtered by the level of the service ini.
// Called from every thread; the level is written once at start-up, before
// any other thread exists, and only read afterwards.

typedef enum {
    MMI_LOG_NONE = 0,
    MMI_LOG_ERR = 1,
    MMI_LOG_WARN = 2,
    MMI_LOG_INFO = 3,
    MMI_LOG_DEBUG = 4,
} MMI_LOGLEVEL;

class DebugLog {
public:
    virtual ~DebugLog() {}

    static int Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Printed on standard output whatever the level, without a line end.
    // Named by the board's interface; unused here.
    static int ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void setLogLevel(int level);
    static int getLogLevel();
    // True when lines of `level` are written. A caller that builds a text
    // only for a line (a masked copy of a command) asks first, so that a
    // line the level drops costs nothing.
    static bool Writes(MMI_LOGLEVEL level) { return s_loglevel >= level; }

private:
    DebugLog() {}
    static int s_loglevel;
};

#endif
