#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "CmdInvoker.h"

namespace {

std::string Reply(const std::string& request, int* result = nullptr)
{
    std::string req = request;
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
    int result = 99;
    EXPECT_EQ(Reply("korvanectl query cp status", &result), "Type CP Unsupport");
    EXPECT_EQ(result, 0);
}

TEST(CmdInvoker, EachTypeReachesItsHandlerOperation)
{
    struct Case {
        const char* request;
        const char* reply;
        int result;
    };
    const Case kCases[] = {
        {"korvanectl query ap kernlog", "Query OK", 0},
        {"korvanectl set ap syslog rotate 5", "Set OK", 0},
        {"korvanectl delete wcn log", "Delete OK", 0},
        {"korvanectl start system", "Common OK", 0},
        {"korvanectl query system", "Query OK", 0},
        {"", "Common OK", 0},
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
    const char* kRequests[] = {"korvanectl query ap x", "korvanectl set ap x", "korvanectl delete ap x",
                               "korvanectl start system"};
    const char* kReplies[] = {"Query OK", "Set OK", "Delete OK", "Common OK"};
    std::vector<std::thread> threads;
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
