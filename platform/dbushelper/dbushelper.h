#ifndef KORVANE_DBUSHELPER_H
#define KORVANE_DBUSHELPER_H

// The platform's D-Bus helper: connecting to a bus, owning a name, the
// dispatch loop and emitting signals. Each call opens a connection of its
// own and closes it before it returns, so calls on different threads never
// share one.
//
// Argument lists (dh_sendsignal, dh_querymethod): `types` holds one D-Bus
// type code per argument ('s', 'o', 'g' take a const char*; 'y', 'b', 'n',
// 'q', 'i', 'u' an int or unsigned; 'x', 't' a 64-bit integer; 'd' a
// double), followed by `count` values in that order.
//
// The last argument of the two loops is the dispatch wait in milliseconds:
// how long one pass waits for traffic before it looks again.
//
// Results are 0 or -1; the reason of a failure (no bus, name taken, error
// reply) is written to standard error, the helper logs nothing else.

#include <dbus/dbus.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*MethodFP)(DBusMessage* msg, DBusConnection* conn);
typedef int (*SignalFP)(DBusMessage* msg);

// Connects, owns `name` (-1 when another connection has it or the bus
// refuses), then calls `callback` for every incoming method call on the
// calling thread until the connection drops (0). The callback answers on
// `conn` itself; a call it does not answer gets no reply. Calls of
// org.freedesktop.DBus.Introspectable are not passed on: the helper has no
// description of the object and refuses them at once with UnknownMethod.
int dh_listenmethod(DBusBusType type, char* name, MethodFP callback, unsigned int timeout_ms);

// Connects, adds the match rule `rule` (-1 when the bus refuses it), then
// calls `callback` for every broadcast signal on the calling thread until
// the connection drops (0). Signals addressed to this connection alone (the
// bus's own NameAcquired) did not come through the rule and are not passed on.
int dh_receivesignal(DBusBusType type, char* rule, SignalFP callback, unsigned int timeout_ms);

// Emits one signal without destination. 0 once it has been written to the
// bus, -1 otherwise.
int dh_sendsignal(DBusBusType type, char* path, char* iface, char* name, int* types, int count, ...);

// Calls `method` on `dest` and waits for the answer (libdbus's default
// timeout of 25 s); `callback` gets the method return before this returns
// 0. An error reply, a timeout or a failure to send gives -1 and no
// callback.
int dh_querymethod(DBusBusType type, char* dest, char* path, char* iface, char* method,
                   MethodFP callback, int* types, int count, ...);

#ifdef __cplusplus
}
#endif

#endif
