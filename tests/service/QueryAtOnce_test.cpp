// A query the kept reading answers is answered on the thread that brought
// it, even while every query thread is held by a slow read; a query whose
// reading is stale and more than a few small files waits for a query
// thread instead of reading on the caller's thread, and gets the changed
// file.
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BoardPaths.h"
#include "BoardTree.h"
#include "CacheKnobs.h"
#include "CmdInvoker.h"
#include "ConfManager.h"
#include "ExeManager.h"
#include "TestSupport.h"

using korvane_test::BoardTree;
using korvane_test::ReadFile;
using korvane_test::WriteFile;

namespace {

// The replies of dispatched commands, by a name the test gives each.
class Replies {
public:
    CmdInvoker::ReplyHandler For(const std::string& name)
    {
        return [this, name](const std::string& rsp) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_replies[name] = rsp;
            m_cv.notify_all();
        };
    }
    bool Has(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_replies.count(name) != 0;
    }
    // The reply, waiting up to 20 s for it; "(none)" when it did not come.
    std::string Wait(const std::string& name)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_cv.wait_for(hold, std::chrono::seconds(20), [&] { return m_replies.count(name) != 0; })) {
            return "(none)";
        }
        return m_replies[name];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::map<std::string, std::string> m_replies;
};

std::string Reply(const std::string& request)
{
    std::string req = request;
    std::string rsp;
    (void) CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    return rsp;
}

// A rule file of comments only, of at least `bytes` bytes: it makes the
// reading larger than the caller's thread reads itself, still small enough
// to be kept.
std::string Bulk(size_t bytes)
{
    std::string bulk;
    while (bulk.size() <= bytes) {
        bulk += "# a comment line that the reader keeps as text, nothing else\n";
    }
    return bulk;
}

}  // namespace

TEST(QueryAtOnce, CurrentReadingAnswersWhileQueryThreadsAreHeldStaleOneWaitsItsTurn)
{
    BoardTree board;
    korvane_test::SetSettleTime(0);
    const std::string L = board.LogDir();
    WriteFile(board.at("mnt/data/rsyslog.d/bulk.conf"), Bulk(200 * 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // The queries the kept reading answers, as a query thread answers them
    // when the files were just read: the same bytes must come back at once.
    const char* kAtOnce[] = {"korvanectl query ap kernlog", "korvanectl query ap control",
                             "korvanectl query ap logdir", "korvanectl query ap priorities",
                             "korvanectl query wcn status", "korvanectl query system"};
    std::map<std::string, std::string> read_reply;
    for (const char* request : kAtOnce) {
        ConfManager::FreeInstance();
        read_reply[request] = Reply(request);
    }
    EXPECT_EQ(read_reply["korvanectl query ap kernlog"],
              "Status:enable\nPath:" + L + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n");
    (void) Reply("korvanectl query ap kernlog");  // kept now

    // Both query threads hang in the open of the run-time ini, a fifo that
    // no one writes yet.
    const std::string fifo = RunTimeIniPath(board.root());
    (void) unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CmdInvoker* invoker = CmdInvoker::GetInstance();
    Replies replies;
    EXPECT_FALSE(invoker->Dispatch("korvanectl query runtime", replies.For("held 1")));
    EXPECT_FALSE(invoker->Dispatch("korvanectl query runtime", replies.For("held 2")));

    unsigned long readings = korvane_test::ReadingCount();
    for (const char* request : kAtOnce) {
        SCOPED_TRACE(request);
        EXPECT_TRUE(invoker->Dispatch(request, replies.For(request))) << "waited for a query thread";
        EXPECT_EQ(replies.Wait(request), read_reply[request]);
    }
    EXPECT_EQ(korvane_test::ReadingCount(), readings) << "the files were read again";

    // A query that reads more than the kept reading is not answered here.
    EXPECT_FALSE(invoker->Dispatch("korvanectl query usedspace", replies.For("usedspace")));

    // The kept reading turns stale: the query goes to a query thread and
    // waits there, behind the held ones, without holding the caller.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string rules = BoardTree::DefaultRules(L);
    size_t at = rules.find("kern.*");
    ASSERT_NE(at, std::string::npos) << rules;
    rules.replace(at, 6, "kern.err");
    WriteFile(board.DefaultRuleFile(), rules);
    EXPECT_FALSE(invoker->Dispatch("korvanectl query ap kernlog", replies.For("stale")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(replies.Has("stale")) << "answered while every query thread was held";

    // The fifo is written until both held queries have read it.
    for (int i = 0; i < 1000 && !(replies.Has("held 1") && replies.Has("held 2")); ++i) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const char text[] = "[korvane]\nruntime=1\n";
            (void) write(fd, text, sizeof text - 1);
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(replies.Wait("held 1"), "(none)");
    EXPECT_NE(replies.Wait("held 2"), "(none)");
    EXPECT_EQ(replies.Wait("stale"), "Status:enable\nPath:" + L + "\nlevel:2\nsize:10\nrotate:5\ncompress:1\n");
    EXPECT_NE(replies.Wait("usedspace"), "(none)");

    (void) unlink(fifo.c_str());
    (void) unlink(board.at("mnt/data/rsyslog.d/bulk.conf").c_str());
    ConfManager::FreeInstance();
    ExeManager::FreeInstance();
    korvane_test::SetSettleTime(2000);
}
