#ifndef KORVANE_PRIVATEBUS_H
#define KORVANE_PRIVATEBUS_H

#include <string>
#include <sys/types.h>

#include "TestSupport.h"

namespace korvane_test {

// A dbus-daemon of the test's own, listening on a socket in a TempDir of
// its own, with its own configuration. While the object lives,
// DBUS_SYSTEM_BUS_ADDRESS points at it, so libdbus, dbus-send --system and
// gdbus --system all reach this bus and never the host's. The daemon is
// ended by its pid.
class PrivateBus {
public:
    enum Policy {
        // Anyone may own any name and send anything.
        kOpen,
        // A system bus's defaults (no name may be owned and no method called
        // without a rule that allows it) plus the board's policy file for
        // the service.
        kBoard,
    };

    explicit PrivateBus(Policy policy = kOpen);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when the daemon did not come up (the test has failed then).
    bool running() const { return m_pid > 0; }
    const std::string& address() const { return m_address; }
    // Ends the daemon: every connection to it drops. Idempotent.
    void Stop();
    // Whether some connection owns `name` right now (asked of the bus).
    bool HasOwner(const std::string& name) const;
    // Waits until `name` has an owner; false after timeout_ms.
    bool WaitForOwner(const std::string& name, int timeout_ms = 5000) const;
    // Waits until some connection has a match rule that contains
    // `fragment`: a listener added after that sees every signal sent.
    bool WaitForMatchRule(const std::string& fragment, int timeout_ms = 5000) const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::string m_address;
    bool m_had_old = false;
    std::string m_old;
};

// The board's bus policy file in the source tree.
std::string BoardPolicyPath();

}  // namespace korvane_test

#endif
