#ifndef KORVANE_MANAGER_LOG_H
#define KORVANE_MANAGER_LOG_H

// The manager's diagnostic log. Every line goes to syslog (facility user,
// no identity of its own) as "Korvane-manager" + "[TAG]" + text, cut to 255
// characters; with the echo on it is also printed on standard output
// followed by "\r\n". Callable from any thread: the echo switch is written
// once at start-up, before the menus run, and only read afterwards.

typedef enum {
    DEBUG_STATUES_OFF = 0,
    DEBUG_STATUES_ON = 1,
} DEBUG_STATUES;

// All four return 0. UM_INFO carries the "[DEBUG]" tag like UM_DEBUG; only
// the syslog priority tells the two apart.
int UM_DEBUG(const char* format, ...) __attribute__((format(printf, 1, 2)));
int UM_INFO(const char* format, ...) __attribute__((format(printf, 1, 2)));
int UM_WARN(const char* format, ...) __attribute__((format(printf, 1, 2)));
int UM_ERROR(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 (DEBUG_STATUES_ON) switches the echo on standard output on, anything
// else off. Returns 0.
int SetDebugOnOff(int debug_onoff);

#endif
