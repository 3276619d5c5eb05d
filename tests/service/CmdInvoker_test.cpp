#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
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

// A query of the AP logs whose reading is small is answered on the thread
// that took it in, where a hand-over to a query thread and back cost more
// than the reading; one whose rule files are large goes to a query thread,
// so that a front-end keeps serving its other clients meanwhile. Both give
// the reply the query thread gives.
TEST(CmdInvoker, SmallReadingIsAnsweredAtOnceALargeOneOnAQueryThread)
{
    korvane_test::BoardTree board;
    const std::string want = Reply("korvanectl query ap kernlog");
    ASSERT_EQ(want.compare(0, 14, "Status:enable\n"), 0) << want;

    struct Case {
        const char* name;
        size_t rule_bytes;  // of an extra rule file in the include directory; 0: none
        bool at_once;
    };
    const Case kCases[] = {
        {"the board's own files", 0, true},
        {"a small extra rule file", 4 * 1024, true},
        {"a rule file past the limit", 80 * 1024, false},
        {"the board's own files again", 0, true},
    };
    const std::string extra = board.at("mnt/data/rsyslog.d/extra.conf");
    for (const Case& c : kCases) {
        (void) unlink(extra.c_str());
        if (c.rule_bytes > 0) {
            std::string text;
            for (int i = 0; text.size() < c.rule_bytes; ++i) {
                text += "local3.info\t/var/log/extra" + std::to_string(i) + ".log\n";
            }
            korvane_test::WriteFile(extra, text);
        }
        // Twice: a fresh reading, then one the first may have left kept.
        for (int round = 0; round < 2; ++round) {
            std::mutex lock;
            std::condition_variable cv;
            bool answered = false;
            std::string reply;
            bool at_once = CmdInvoker::GetInstance()->Dispatch("korvanectl query ap kernlog", [&](const std::string& r) {
                std::lock_guard<std::mutex> hold(lock);
                reply = r;
                answered = true;
                cv.notify_one();
            });
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return answered; })) << c.name;
            EXPECT_EQ(at_once, c.at_once) << c.name << ", round " << round;
            EXPECT_EQ(reply, want) << c.name << ", round " << round;
        }
    }
    (void) unlink(extra.c_str());
}
