// The real korvane-service on a sandbox board against clients that misbehave:
// thousands of connections opened and dropped at once, random bytes, NUL-only
// and 0xff requests, a client that sends 1 MB and never reads a reply, and
// 25 clients at once against the limit of 20. Through all of it one probe
// client keeps getting its answers, and at the end the service holds exactly
// the descriptors it held when idle.
//
// KORVANE_ABUSE_CONNECTIONS sets the number of dropped connections (default
// 10000).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "SandboxBoard.h"
#include "ServiceClient.h"

using korvane_test::BoardStart;
using korvane_test::EndProcess;
using korvane_test::OpenDescriptorsOf;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;

namespace {

const char kQuery[] = "korvanectl query ap kernlog";
const char kCp[] = "korvanectl query cp x";
const std::string kCpReply = "Type CP Unsupport";

int EnvCount(const char* name, int fallback)
{
    const char* v = getenv(name);
    int n = v != nullptr ? atoi(v) : 0;
    return n > 0 ? n : fallback;
}

class ServiceAbuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_board.Usable()) {
            GTEST_SKIP() << "needs a private mount namespace (root) to keep the service off the host's log";
        }
        ASSERT_TRUE(m_board.ok()) << "korvane-sandbox create/start failed under " << m_board.root();
        m_pid = m_board.StartService();
        ASSERT_TRUE(m_board.WaitReady(m_pid)) << korvane_test::ReadFile(m_board.at("run/service-test.console"));
        m_probe.reset(new ServiceClient(m_board.SocketPath()));
        ASSERT_TRUE(m_probe->connected());
        m_query_reply = m_probe->Ask(kQuery);
        ASSERT_EQ(m_query_reply.rfind("Status:enable\n", 0), 0u) << m_query_reply;
        ASSERT_EQ(m_probe->AskFor(kCp, kCpReply), kCpReply);
        m_idle = OpenDescriptorsOf(m_pid);
        ASSERT_GT(m_idle, 0);
    }
    void TearDown() override
    {
        m_probe.reset();
        if (m_pid > 0) {
            // The service has no orderly shutdown: it runs until it is killed.
            (void) EndProcess(m_pid, SIGKILL);
        }
    }

    // The probe, the oldest client, still gets both answers.
    bool Answering()
    {
        return m_probe->AskFor(kCp, kCpReply) == kCpReply && m_probe->AskFor(kQuery, m_query_reply) == m_query_reply;
    }
    // The descriptor count, once it is back at idle or 10 s passed; the
    // probe's requests drive the passes in which the service sees closes.
    int SettledDescriptors()
    {
        int now = OpenDescriptorsOf(m_pid);
        for (int i = 0; i < 500 && now != m_idle; ++i) {
            (void) m_probe->AskFor(kCp, kCpReply);
            usleep(20000);
            now = OpenDescriptorsOf(m_pid);
        }
        return now;
    }

    SandboxBoard m_board{BoardStart::NoService};
    pid_t m_pid = -1;
    std::unique_ptr<ServiceClient> m_probe;
    std::string m_query_reply;
    int m_idle = -1;
};

}  // namespace

TEST_F(ServiceAbuse, ConnectionsOpenedAndDropped)
{
    const int kConnections = EnvCount("KORVANE_ABUSE_CONNECTIONS", 10000);
    auto start = std::chrono::steady_clock::now();
    int failed_connects = 0;
    for (int i = 1; i <= kConnections; ++i) {
        ServiceClient c(m_board.SocketPath());
        failed_connects += c.connected() ? 0 : 1;
        if (i % 1000 == 0) {
            ASSERT_TRUE(Answering()) << "after " << i << " dropped connections";
        }
    }
    EXPECT_EQ(failed_connects, 0);
    EXPECT_TRUE(Answering());
    EXPECT_EQ(SettledDescriptors(), m_idle);
    printf("figure: %d connections opened and dropped in %.1f s, %d refused; descriptors back to %d\n", kConnections,
           korvane_test::SecondsSince(start), failed_connects, m_idle);
}

TEST_F(ServiceAbuse, BadBytes)
{
    // Each bad request on a connection of its own, dropped after the probe's
    // next answer: the service reads what a client sent before it sees the
    // close, so every request is served, at the latest in the pass that
    // answers the next probe.
    std::mt19937 rng(20261221);
    const int kRandom = 2000, kNul = 200, kFf = 200;
    int sent = 0;
    size_t bytes = 0;
    for (int kind = 0; kind < 3; ++kind) {
        const int count = kind == 0 ? kRandom : kind == 1 ? kNul : kFf;
        for (int i = 0; i < count; ++i) {
            ServiceClient bad(m_board.SocketPath());
            ASSERT_TRUE(bad.connected());
            size_t len = 1 + rng() % 1024;
            std::string req(len, kind == 1 ? '\0' : '\xff');
            if (kind == 0) {
                for (char& ch : req) {
                    ch = static_cast<char>(rng());
                }
            }
            ASSERT_TRUE(bad.Send(req));
            ASSERT_EQ(m_probe->AskFor(kCp, kCpReply), kCpReply) << "after bad request " << sent << " of kind " << kind;
            ++sent;
            bytes += len;
        }
        EXPECT_EQ(m_probe->AskFor(kQuery, m_query_reply), m_query_reply);
    }
    EXPECT_EQ(SettledDescriptors(), m_idle);
    printf("figure: %d bad requests (%d random, %d NUL-only, %d 0xff; %zu bytes) answered around; descriptors back "
           "to %d\n",
           sent, kRandom, kNul, kFf, bytes, m_idle);
}

TEST_F(ServiceAbuse, ClientThatNeverReadsItsReplies)
{
    const size_t kBytes = 1 << 20;
    ServiceClient flood(m_board.SocketPath());
    ASSERT_TRUE(flood.connected());
    std::string chunk;
    while (chunk.size() < 4096) {
        chunk += kQuery;
        chunk += ' ';
    }
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        while (written < kBytes) {
            ssize_t n = send(flood.fd(), chunk.data(), std::min(chunk.size(), kBytes - written), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
    });
    // The probe keeps getting answers while the flood is read.
    int probes = 0;
    auto start = std::chrono::steady_clock::now();
    while (written < kBytes && korvane_test::SecondsSince(start) < 120) {
        ASSERT_EQ(m_probe->AskFor(kCp, kCpReply), kCpReply) << "after " << written << " bytes of the flood";
        ++probes;
    }
    writer.join();
    EXPECT_EQ(written.load(), kBytes);
    EXPECT_TRUE(Answering());
    flood.Close();
    EXPECT_EQ(SettledDescriptors(), m_idle);
    printf("figure: 1 MB (%zu bytes) of requests sent without reading a reply in %.1f s; %d probe answers meanwhile; "
           "descriptors back to %d\n",
           written.load(), korvane_test::SecondsSince(start), probes, m_idle);
}

TEST_F(ServiceAbuse, TwentyFiveClientsAtOnce)
{
    // With the probe, 26 connections against a limit of 20: each newcomer
    // beyond the limit takes the place of the newest, so the probe, the 18
    // oldest and the last one stay, and the 19th to 24th are closed.
    std::vector<std::unique_ptr<ServiceClient>> clients;
    for (int i = 0; i < 25; ++i) {
        clients.emplace_back(new ServiceClient(m_board.SocketPath()));
        ASSERT_TRUE(clients.back()->connected()) << "client " << i;
    }
    // One accept per pass: let every pass run.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(m_probe->AskFor(kCp, kCpReply), kCpReply);
    }
    std::vector<std::string> replies(25);
    std::vector<int> closed(25, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 25; ++i) {
        threads.emplace_back([&, i] {
            bool c = false;
            if (clients[i]->Send(kQuery)) {
                replies[i] = clients[i]->Read(5000, 30, 0, &c);
            } else {
                c = true;
            }
            closed[i] = c ? 1 : 0;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int answered = 0;
    for (int i = 0; i < 25; ++i) {
        bool stays = i < 18 || i == 24;
        if (stays) {
            EXPECT_EQ(replies[i], m_query_reply) << "client " << i;
        } else {
            EXPECT_TRUE(closed[i]) << "client " << i << " should have been replaced";
        }
        answered += replies[i] == m_query_reply ? 1 : 0;
    }
    EXPECT_EQ(answered, 19);
    EXPECT_TRUE(Answering());
    clients.clear();
    EXPECT_EQ(SettledDescriptors(), m_idle);
    printf("figure: 25 clients at once: %d answered, %d replaced at the limit of 20; descriptors back to %d\n",
           answered, 25 - answered, m_idle);
}
