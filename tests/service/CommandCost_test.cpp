// What a command costs the thread that takes it in, at the level the
// service ships with (2: warnings and errors). Clients stream queries; each
// heap allocation on the front-end's thread is work done for every one of
// them. A diagnostic line that the level does not write must cost nothing:
// no masked copy of the command, no text built for it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "BoardTree.h"
#include "CSocketMgr.h"
#include "ServiceClient.h"
#include "TestSupport.h"
#include "CacheKnobs.h"
#include "CmdInvoker.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "Diagnostics.h"
#include "ExeManager.h"

namespace {

// Heap allocations made by the thread that counts, while it counts.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// Heap allocations made by every thread but the ones left out, while
// g_counting_others is set: the socket server's, whose thread is its own.
std::atomic<bool> g_counting_others{false};
std::atomic<long> g_others_allocations{0};
thread_local bool t_left_out = false;

void* Allocate(std::size_t size)
{
    if (t_counting) {
        ++t_allocations;
    }
    if (g_counting_others.load(std::memory_order_relaxed) && !t_left_out) {
        g_others_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocations of one Dispatch of `request` on this thread, the fewest
// of `rounds` (a first use of anything may allocate once), and its reply.
long AllocationsOf(const std::string& request, int rounds, std::string* reply)
{
    long fewest = -1;
    for (int i = 0; i < rounds; ++i) {
        bool at_once = false;
        t_allocations = 0;
        t_counting = true;
        at_once = CmdInvoker::GetInstance()->Dispatch(request, [reply](const std::string& rsp) { *reply = rsp; });
        t_counting = false;
        EXPECT_TRUE(at_once) << request << ": not answered on the calling thread";
        if (fewest < 0 || t_allocations < fewest) {
            fewest = t_allocations;
        }
    }
    return fewest;
}

}  // namespace

// The kept queries and the query of the version, at level 2: each is
// answered on the calling thread within a small number of allocations (the
// request's parsed words and the reply), whatever diagnostic lines the code
// on the way holds for the levels above.
TEST(CommandCost, KeptQueriesAtTheShippedLevelAllocateOnlyForTheirWordsAndReply)
{
    // Lines that are written go nowhere, never to the host's logger: no
    // logger listens on this path.
    SetDiagnosticSocket("/nonexistent/korvane-test-no-logger");
    DebugLog::setLogLevel(MMI_LOG_WARN);
    korvane_test::BoardTree board;
    korvane_test::SetSettleTime(0);

    struct Case {
        const char* request;
        const char* reply_starts;
        long most;  // allocations on the calling thread
    };
    const Case kCases[] = {
        {"korvanectl query ap kernlog", "Status:enable\nPath:", 12},
        {"korvanectl query ap syslog", "Status:enable\nPath:", 12},
        {"korvanectl query ap control", "", 12},
        {"korvanectl query wcn status", "", 6},
        {"korvanectl query version", "Rsyslog:", 3},
    };
    std::string warm;
    for (const Case& c : kCases) {
        (void) AllocationsOf(c.request, 2, &warm);  // the reading is made and kept
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.request);
        std::string reply;
        long n = AllocationsOf(c.request, 20, &reply);
        EXPECT_EQ(reply.compare(0, strlen(c.reply_starts), c.reply_starts), 0) << reply;
        EXPECT_LE(n, c.most) << "allocations on the front-end's thread";
    }

    DebugLog::setLogLevel(MMI_LOG_NONE);
    ConfManager::FreeInstance();
    ExeManager::FreeInstance();
    korvane_test::SetSettleTime(2000);
}

// The same queries through the socket server: what its thread adds to the
// invoker's work per request (the request's text, the reply handler, the
// client's look-ups) is reused from request to request, not made anew.
TEST(CommandCost, SocketServerAddsNoAllocationPerRequestToTheQuery)
{
    SetDiagnosticSocket("/nonexistent/korvane-test-no-logger");
    DebugLog::setLogLevel(MMI_LOG_WARN);
    korvane_test::BoardTree board;
    korvane_test::SetSettleTime(0);
    korvane_test::MakeDirs(board.at("run"));
    std::unique_ptr<CSocketMgr> server(new CSocketMgr());
    ASSERT_EQ(server->StartWork(), 0);
    t_left_out = true;  // the client's own work is not the server's

    struct Case {
        const char* request;
        const char* reply_starts;
    };
    const Case kCases[] = {
        {"korvanectl query ap kernlog", "Status:enable\nPath:"},
        {"korvanectl query ap control", ""},
        {"korvanectl query version", "Rsyslog:"},
    };
    korvane_test::ServiceClient client(board.at("run/korvaneservice_socket"));
    ASSERT_TRUE(client.connected());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.request);
        for (int i = 0; i < 3; ++i) {  // the reading is made and kept
            ASSERT_TRUE(client.Send(c.request));
            ASSERT_NE(client.Read(2000, 50), "");
        }
        const int kRequests = 20;
        long fewest = -1;
        for (int i = 0; i < kRequests; ++i) {
            g_others_allocations = 0;
            g_counting_others = true;
            ASSERT_TRUE(client.Send(c.request));
            std::string reply = client.Read(2000, 20);
            g_counting_others = false;
            EXPECT_EQ(reply.compare(0, strlen(c.reply_starts), c.reply_starts), 0) << reply;
            if (fewest < 0 || g_others_allocations < fewest) {
                fewest = g_others_allocations;
            }
        }
        // The invoker's own, for the same query on this thread.
        std::string reply;
        long invoker = AllocationsOf(c.request, 5, &reply);
        EXPECT_LE(fewest, invoker) << "allocations of the socket server per request, the invoker's " << invoker;
    }

    t_left_out = false;
    server.reset();
    DebugLog::setLogLevel(MMI_LOG_NONE);
    ConfManager::FreeInstance();
    ExeManager::FreeInstance();
    korvane_test::SetSettleTime(2000);
}
