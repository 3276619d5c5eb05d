#ifndef KORVANE_TEST_SCRIPTEDSERVICE_H
#define KORVANE_TEST_SCRIPTEDSERVICE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "../socket-library/SocketTestSupport.h"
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
        : m_path(root + "/run/korvaneservice_socket"), m_replies(std::move(replies))
    {
        MakeDirs(root + "/run");
        m_listener.reset(TestListener::OnPath(m_path));
        if (m_listener->BindError() == 0) {
            m_listener->Start([this](const std::string& request) { return ReplyTo(request); });
        }
    }

    ~ScriptedService()
    {
        m_listener.reset();
        // So that the next stand-in of the same test can bind the path.
        (void) unlink(m_path.c_str());
    }

    int BindError() const { return m_listener->BindError(); }

    void SetReply(const std::string& request, const std::string& reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[request] = reply;
    }

    std::vector<std::string> Requests() { return m_listener->Requests(); }

    void ClearRequests() { m_listener->ClearRequests(); }

private:
    std::string ReplyTo(const std::string& request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replies.find(request);
        return it == m_replies.end() ? std::string() : it->second;
    }

    std::string m_path;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    // Last, so that its serving thread ends before the script goes.
    std::unique_ptr<TestListener> m_listener;
};

}  // namespace korvane_test

#endif
