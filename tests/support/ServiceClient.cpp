/*
 * Opens a stream connection to a UNIX socket, sends request text and collects the reply under poll
 * timeouts. Read ends on silence, a byte count or a closed peer, while ReadUntil ends when a
 * caller's test accepts the text; the Ask methods pair a Send with one of them. The free functions
 * do the same on a connection of their own, and WaitServiceAccepts repeats a bare connect until it
 * succeeds or the watched child ends.
 */
#include "ServiceClient.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Process.h"
#include "QueueNotice.h"

namespace korvane_test {

ServiceClient::ServiceClient(const std::string& socket_name, bool ask_queue_notices)
{
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The notice request has to precede connect. When it fails the descriptor is closed and
    // becomes -1, so the connect below is skipped and connected() stays false.
    if (ask_queue_notices && m_fd >= 0 && AskForQueueNotices(m_fd) != 0) {
        Close();
    }
    UnixAddress address(socket_name);
    m_connected = m_fd >= 0 && connect(m_fd, address.get(), address.len) == 0;
}

void ServiceClient::Close()
{
    if (m_fd >= 0) {
        (void) close(m_fd);
        m_fd = -1;
    }
}

bool ServiceClient::Send(const std::string& bytes)
{
    // MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would kill
    // the test. A partial send counts as failure too.
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ServiceClient::Read(int first_ms, int quiet_ms, size_t want, bool* closed)
{
    std::string got;
    int wait = first_ms;
    // The count is a threshold, not a cap: one recv may take up to 8192 bytes, so the result can
    // be longer than `want`.
    while (want == 0 || got.size() < want) {
        pollfd p = {m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, wait) <= 0) {
            break;
        }
        char buf[8192];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // A receive error is reported the same way as an orderly close; a timeout leaves
            // *closed untouched.
            if (closed != nullptr) {
                *closed = true;
            }
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        wait = quiet_ms;
    }
    return got;
}

std::string ServiceClient::ReadUntil(const std::function<bool(const std::string&)>& whole, int timeout_ms)
{
    std::string got;
    while (!whole(got)) {
        // The timeout starts afresh for each chunk, so a peer that keeps sending can hold this
        // loop longer than timeout_ms in total.
        pollfd p = {m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, timeout_ms) <= 0) {
            return got + "<timeout>";
        }
        char buf[8192];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return got + "<closed>";
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string ServiceClient::Ask(const std::string& request, int first_ms, int quiet_ms)
{
    if (!Send(request)) {
        return "<send failed>";
    }
    return Read(first_ms, quiet_ms);
}

std::string ServiceClient::AskFor(const std::string& request, const std::string& expected, int first_ms)
{
    if (!Send(request)) {
        return "<send failed>";
    }
    // An empty `expected` gives a count of 0, which Read takes as no count: it then reads until
    // first_ms pass in silence.
    return Read(first_ms, first_ms, expected.size());
}

std::string ServiceClient::AskUntil(const std::string& request, const std::function<bool(const std::string&)>& whole,
                                    int timeout_ms)
{
    if (!Send(request)) {
        return "<send failed>";
    }
    return ReadUntil(whole, timeout_ms);
}

std::string AskService(const std::string& socket_name, const std::string& request, int first_ms, int quiet_ms)
{
    ServiceClient client(socket_name);
    if (!client.connected() || !client.Send(request)) {
        return "";
    }
    return client.Read(first_ms, quiet_ms);
}

bool ServiceAccepts(const std::string& socket_name) { return ServiceClient(socket_name).connected(); }

bool WaitServiceAccepts(const std::string& socket_name, double seconds, pid_t pid)
{
    bool ended = false;
    bool up = WaitUntil(
        [&] {
            int status;
            // With WNOHANG waitpid gives 0 while the child still runs. Returning true here just
            // stops the polling; `ended` turns the final result into false.
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return true;
            }
            return ServiceAccepts(socket_name);
        },
        seconds, 2);
    return up && !ended;
}

}  // namespace korvane_test
