#ifndef KORVANE_SOCKETTESTSUPPORT_H
#define KORVANE_SOCKETTESTSUPPORT_H

// Test listeners for the tests of the socket library, korvanectl and
// modem-sim (programs are run and started with Command.h and Process.h).
// Header only: every test program of this folder is built from one source
// file.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <stddef.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Command.h"
#include "Process.h"
#include "ServiceClient.h"
#include "TestSupport.h"

namespace korvane_test {

// A UNIX stream listener of the test, on a path or an abstract name given
// with its exact bytes (so a name with a trailing zero can be bound too).
// Start() serves connections on a thread: each gets one read, recorded in
// Requests(), and then the chosen answer, a fixed one or one made for the
// request.
class TestListener {
public:
    enum Behaviour {
        REPLY,    // write the reply in one write, keep the connection until the client closes
        SILENT,   // answer nothing, keep the connection until the client closes
        HANGUP,   // close the connection without answering
    };

    static TestListener* OnPath(const std::string& path) { return new TestListener(UnixAddress(path)); }

    // `name` is the abstract name without the leading zero byte, with any
    // bytes it shall carry ("pelkmodem" or std::string("pelkmodem\0", 10)).
    static TestListener* OnAbstract(const std::string& name) { return new TestListener(UnixAddress("@" + name)); }

    ~TestListener()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    // errno of a failed bind, 0 when listening.
    int BindError() const { return m_bind_errno; }

    void Start(Behaviour behaviour, const std::string& reply = "")
    {
        m_behaviour = behaviour;
        m_answer = [reply](const std::string&) { return reply; };
        m_thread = std::thread([this] { Serve(); });
    }

    // As REPLY, with the reply `answer` gives for the request ("" sends
    // nothing). It runs on the serving thread under the lock of Requests(),
    // so a request is recorded and answered in one step.
    void Start(std::function<std::string(const std::string&)> answer)
    {
        m_behaviour = REPLY;
        m_answer = std::move(answer);
        m_thread = std::thread([this] { Serve(); });
    }

    // True when a connection waits to be accepted (use before Start).
    bool HasPendingConnection()
    {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 100) > 0;
    }

    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }

    // Waits up to `seconds` until `count` requests were read.
    std::vector<std::string> WaitRequests(size_t count, double seconds = 5)
    {
        auto start = std::chrono::steady_clock::now();
        while (Requests().size() < count && SecondsSince(start) < seconds) {
            usleep(10000);
        }
        return Requests();
    }

private:
    explicit TestListener(const UnixAddress& address)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(m_fd, address.get(), address.len) != 0 || listen(m_fd, 32) != 0) {
            m_bind_errno = errno;
        }
    }

    // Waits for `fd` to become readable while the test runs; false on stop.
    bool WaitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, 20);
            if (r > 0) {
                return true;
            }
            if (r < 0 && errno != EINTR) {
                return false;
            }
        }
        return false;
    }

    void Serve()
    {
        while (WaitReadable(m_fd)) {
            int conn = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = WaitReadable(conn) ? read(conn, buf, sizeof(buf)) : -1;
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
                if (m_behaviour == REPLY) {
                    reply = m_answer(m_requests.back());
                }
            }
            if (!reply.empty()) {
                (void) send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            if (m_behaviour != HANGUP) {
                // Until the client goes: it may still be waiting for its timeout.
                while (WaitReadable(conn) && read(conn, buf, sizeof(buf)) > 0) {
                }
            }
            close(conn);
        }
    }

    int m_fd = -1;
    int m_bind_errno = 0;
    std::atomic<bool> m_stop{false};
    Behaviour m_behaviour = REPLY;
    std::function<std::string(const std::string&)> m_answer;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// Waits up to `seconds` for `path` to exist.
inline bool WaitForFile(const std::string& path, double seconds = 5)
{
    auto start = std::chrono::steady_clock::now();
    while (!FileExists(path)) {
        if (SecondsSince(start) > seconds) {
            return false;
        }
        usleep(10000);
    }
    return true;
}

}  // namespace korvane_test

#endif
