#ifndef KORVANE_TEST_SERVICECLIENT_H
#define KORVANE_TEST_SERVICECLIENT_H

// The one way the tests talk to a UNIX socket of the tree: the service's
// command socket under a device root, the modem daemons' abstract names, a
// logger's /dev/log. A UnixAddress names the socket; a ServiceClient sends
// a command text on one connection and reads the reply with a timeout.

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace korvane_test {

// The address of a UNIX socket: a path, or "@NAME" for the abstract name
// NAME (its length, not a zero byte, ends it). Only memset and memcpy: safe
// between a fork and an exec.
struct UnixAddress {
    explicit UnixAddress(const std::string& name)
    {
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        if (!name.empty() && name[0] == '@') {
            size_t n = name.size() - 1 < sizeof addr.sun_path - 1 ? name.size() - 1 : sizeof addr.sun_path - 1;
            memcpy(addr.sun_path + 1, name.data() + 1, n);
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        } else {
            size_t n = name.size() < sizeof addr.sun_path - 1 ? name.size() : sizeof addr.sun_path - 1;
            memcpy(addr.sun_path, name.data(), n);
            len = sizeof addr;
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }

    sockaddr_un addr;
    socklen_t len;
};

// One stream connection to a socket (the service's ServiceSocketPath(root),
// or any UnixAddress name), closed when the object goes.
class ServiceClient {
public:
    // Connects at once; connected() tells whether that worked. With
    // `ask_queue_notices` the socket is first bound as a client that asks to
    // be told when its command is queued (QueueNotice.h).
    explicit ServiceClient(const std::string& socket_name, bool ask_queue_notices = false);
    ~ServiceClient() { Close(); }
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    void Close();

    // Sends every byte with one call; false when it could not.
    bool Send(const std::string& bytes);
    // Reads a reply: waits up to `first_ms` for its first byte, then takes
    // what follows until `quiet_ms` pass without data (the service sends
    // each reply with one call), `want` bytes came (0: no count), or the
    // peer closed the connection (then *closed is set).
    std::string Read(int first_ms, int quiet_ms, size_t want = 0, bool* closed = nullptr);
    // Reads until `want` bytes came (0: until a wait ends), the peer closed
    // (*closed is set), or a wait for more passed `timeout_ms` without data.
    std::string ReadBytes(size_t want, int timeout_ms = 2000, bool* closed = nullptr)
    {
        return Read(timeout_ms, timeout_ms, want, closed);
    }
    // Reads until `whole` holds for what came; each wait for more is up to
    // `timeout_ms`. What came, with "<timeout>" or "<closed>" after it when
    // it never became whole.
    std::string ReadUntil(const std::function<bool(const std::string&)>& whole, int timeout_ms);

    // Send, then Read(first_ms, quiet_ms); "<send failed>" when the text
    // could not be sent.
    std::string Ask(const std::string& request, int first_ms = 5000, int quiet_ms = 30);
    // Send, then reads until as many bytes as `expected` has came: a reply
    // whose length is known needs no quiet spell at its end.
    std::string AskFor(const std::string& request, const std::string& expected, int first_ms = 5000);

    // Send, then ReadUntil(whole, timeout_ms); "<send failed>" when the text
    // could not be sent.
    std::string AskUntil(const std::string& request, const std::function<bool(const std::string&)>& whole,
                         int timeout_ms = 5000);

private:
    int m_fd = -1;
    bool m_connected = false;
};

// One request on a fresh connection: the reply read until the peer has been
// quiet for `quiet_ms`; "" when no connection was made or nothing came
// within `first_ms`.
std::string AskService(const std::string& socket_name, const std::string& request, int first_ms = 3000,
                       int quiet_ms = 200);

// Whether the socket accepts a connection now (nothing is sent).
bool ServiceAccepts(const std::string& socket_name);

// Waits up to `seconds` until the socket accepts a connection: true; false
// at the timeout, or as soon as the child `pid` (when > 0) has ended (it is
// reaped then).
bool WaitServiceAccepts(const std::string& socket_name, double seconds, pid_t pid = -1);

}  // namespace korvane_test

#endif
