#ifndef KORVANE_AUDIT_H
#define KORVANE_AUDIT_H

// The audit trail: every command that changes something or runs long work,
// from either front-end, leaves one line in the board's syslog when it ends
// (facility authpriv, level notice), as privileged tools do:
//
//   audit: via=socket uid=0 pid=812 program=korvanectl command="set ap
//   kernlog rotate 7" verdict=success ms=14
//
// (one line). A key in the command is masked; a peer the socket refuses
// leaves a line too (command="", verdict=refused). The lines go through the
// non-blocking diagnostics path: a line the logger cannot take is dropped,
// counted apart from the diagnostic lines, and the count ends the next
// audit line that gets through (" dropped_before=N").

#include <chrono>
#include <string>

// libdbus-1's types, as its header declares them.
struct DBusConnection;
struct DBusMessage;

struct AuditPeer {
    const char* via = "socket";  // the front-end: "socket" or "dbus"
    long uid = -1;               // -1: not known
    long pid = -1;               // -1: not known
    std::string program;         // /proc/PID/comm, "" when not known
};

// True when `text` is a command the trail records: its row in the command
// table is a changing or a long one (a setting, a delete, a system command,
// a package, a copy), not a query.
bool AuditedCommand(const std::string& text);

// success, refused (the command was not taken: a path, key or size not
// allowed, a text the service cannot read) or failed (taken, not carried
// through), from the reply the client got.
const char* AuditVerdict(const std::string& reply);

// The text of one audit line, without the syslog header.
std::string AuditText(const AuditPeer& peer, const std::string& command, const char* verdict, long ms);

// Sends the line of a command that ended after `ms` milliseconds.
void AuditCommand(const AuditPeer& peer, const std::string& command, const std::string& reply, long ms);
// Sends the line of a peer the socket refused before reading anything.
void AuditRefusedPeer(const AuditPeer& peer);

// Audit lines dropped and not yet told: for `query audit` and korvanectl status.
unsigned long AuditDropped();

// The reply of "query audit": "audit dropped:N\n", the lines dropped and
// not yet told.
std::string AuditState();

// The peer of a connected UNIX socket: SO_PEERCRED and /proc/PID/comm.
AuditPeer SocketPeer(int fd);
// The sender of a D-Bus call, asked of the bus (GetConnectionUnixUser,
// GetConnectionUnixProcessID) on the connection the call came on.
AuditPeer BusPeer(DBusConnection* conn, DBusMessage* msg);

// Measures a command from its arrival.
class AuditClock {
public:
    AuditClock() : m_start(std::chrono::steady_clock::now()) {}
    long Ms() const
    {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count());
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

#endif
