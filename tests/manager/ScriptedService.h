#ifndef KORVANE_TEST_SCRIPTEDSERVICE_H
#define KORVANE_TEST_SCRIPTEDSERVICE_H

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace korvane_test {

// A stand-in korvane-service on "DIR/run/korvaneservice_socket": one read per
// connection, recorded, and the reply the script gives for that request text.
// A request the script does not know gets no reply (the client times out
// after 2 seconds), as the service sends nothing for an empty reply.
class ScriptedService {
public:
    // Replies keyed by the exact request text.
    explicit ScriptedService(const std::string& root, std::map<std::string, std::string> replies = {})
        : m_replies(std::move(replies))
    {
        MakeDirs(root + "/run");
        m_path = root + "/run/korvaneservice_socket";
        const std::string& path = m_path;
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_fd, 32) != 0) {
            m_bind_errno = errno;
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~ScriptedService()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
        // So that the next stand-in of the same test can bind the path.
        (void) unlink(m_path.c_str());
    }

    int BindError() const { return m_bind_errno; }

    void SetReply(const std::string& request, const std::string& reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[request] = reply;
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

private:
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
            std::string request = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
                auto it = m_replies.find(request);
                if (it != m_replies.end()) {
                    reply = it->second;
                }
            }
            if (!reply.empty()) {
                (void) send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            // Until the client goes: it may still be waiting for its timeout.
            while (WaitReadable(conn) && read(conn, buf, sizeof(buf)) > 0) {
            }
            close(conn);
        }
    }

    std::string m_path;
    int m_fd = -1;
    int m_bind_errno = 0;
    std::atomic<bool> m_stop{false};
    std::map<std::string, std::string> m_replies;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

}  // namespace korvane_test

#endif
