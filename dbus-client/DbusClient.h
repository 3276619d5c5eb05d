#ifndef KORVANE_DBUSCLIENT_H
#define KORVANE_DBUSCLIENT_H

// The pieces of korvane-dbus: the command text, and the callbacks that
// print what comes back. Everything is printed on standard output.

#include <dbus/dbus.h>
#include <string>

// The command words argv[2], argv[3], ... joined by one blank each; "" when
// there are none. Words that hold blanks keep them.
std::string JoinCommandWords(int argc, char** argv);

// Prints the reply of a "sendcmd" call. 0, or -1 when the reply carries no
// string.
int DealMethodCallback(DBusMessage* msg, DBusConnection* conn);

// The status korvane-dbus ends with when `reply` came: 0, or
// kDbusExitRefused when it is one of the service's refusals (as korvanectl).
const int kDbusExitRefused = 5;
int ReplyExitStatus(const std::string& reply);

// The text of the last reply DealMethodCallback printed.
const std::string& LastReply();

// For every signal of the service's interface: prints a "sendrsp" reply
// and ends the process with ReplyExitStatus() of it; -1 for any other
// signal and for a reply without a string.
int DealSignalCallback(DBusMessage* msg);

// Thread body of signal mode: listens for the interface's signals until
// the bus connection drops. `arg`, when not null, is a sem_t posted once
// the thread runs.
void* ReadThreadFunc(void* arg);

#endif
