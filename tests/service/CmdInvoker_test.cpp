/*
 * Sends command texts straight to the invoker singleton, with no socket between, and checks the
 * reply text and the result code. One helper gives each request its own strings and a reply that
 * already holds old text. A malformed text yields -1, while an unknown or refused command still
 * yields 0. The cp case stands first because it is meant to be the first command the singleton
 * runs, and the threaded case shares that same instance.
 */
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "BoardTree.h"
#include "CmdInvoker.h"

namespace {

std::string Reply(const std::string& request, int* result = nullptr)
{
    std::string req = request;
    // Old text in the reply shows whether it gets cleared: the WCN rows expect an empty reply and
    // would otherwise return this text.
    std::string rsp = "left over from before";
    int r = CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    if (result != nullptr) {
        *result = r;
    }
    return rsp;
}

}  // namespace

// The first command ever is a cp one: nothing was created, nothing is freed.
TEST(CmdInvoker, CpCommandIsRefused)
{
    korvane_test::BoardTree board;
    int result = 99;
    EXPECT_EQ(Reply("korvanectl query cp status", &result), "Type CP Unsupport");
    EXPECT_EQ(result, 0);
}

// Each target reaches its handler and each type the handler's operation; the
// replies here need no file.
TEST(CmdInvoker, EachTargetAndTypeReachesItsHandler)
{
    korvane_test::BoardTree board;
    struct Case {
        const char* request;
        const char* reply;
        int result;
    };
    const Case kCases[] = {
        {"korvanectl query version", "Rsyslog:8.2202\n Korvane:1.0\n", 0},
        {"korvanectl query ap nothing", "cmd error\n", 0},
        {"korvanectl foo ap bar", "APLog Common OK", 0},
        {"korvanectl delete wcn log", "", 0},
        {"korvanectl query wcn foo", "", 0},
        {"korvanectl set bogus", "cmd error\n", 0},
        {"korvanectl delete nothing", "cmd error\n", 0},
        {"", "cmd error\n", 0},
        {"korvanectl query ap", " cmd format error", -1},
        {"korvanectl set", " cmd format error", -1},
        {"korvanectl query cp", " cmd format error", -1},
    };
    for (const Case& c : kCases) {
        int result = 99;
        EXPECT_EQ(Reply(c.request, &result), c.reply) << "request: '" << c.request << "'";
        EXPECT_EQ(result, c.result) << "request: '" << c.request << "'";
    }
}

// Commands from several front-end threads run one at a time and each gets
// its own reply.
TEST(CmdInvoker, ConcurrentCallersGetTheirOwnReplies)
{
    korvane_test::BoardTree board;
    // Each thread repeats one request 500 times and the four replies all differ, so a reply that
    // reaches the wrong caller is counted.
    const char* kRequests[] = {"korvanectl query version", "korvanectl query cp x", "korvanectl foo ap bar",
                               "korvanectl"};
    const char* kReplies[] = {"Rsyslog:8.2202\n Korvane:1.0\n", "Type CP Unsupport", "APLog Common OK",
                              "cmd error\n"};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (Reply(kRequests[t]) != kReplies[t]) {
                    wrong[t]++;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[t], 0) << kRequests[t];
    }
}
