// The queue notice between the service and korvanectl: what the client
// takes for a notice, what it leaves as the reply, and a notice split
// across reads.
#include <gtest/gtest.h>
#include <string>

#include "QueueNotice.h"

namespace {

TEST(QueueNotice, ClientTakesNoticesAndLeavesTheReply)
{
    struct Case {
        const char* name;
        std::string received;
        int want;               // TakeQueueNotice's result
        std::string left;       // what stays in the buffer
        QueueNotice notice;     // when want is 1
    };
    const Case kCases[] = {
        {"a notice alone", "+queued 1 600 package all\n", 1, "", {1, 600, "package all"}},
        {"a notice and the reply in one read", "+queued 2 605 package all\nsuccess", 1, "success",
         {2, 605, "package all"}},
        {"a reply", "success", 0, "success", {}},
        {"a query's reply", "Status:enable\nPath:/x/\n", 0, "Status:enable\nPath:/x/\n", {}},
        {"a notice not whole yet", "+queued 1 6", -1, "+queued 1 6", {}},
        {"the start of its prefix", "+que", -1, "+que", {}},
    };
    for (const Case& c : kCases) {
        std::string buf = c.received;
        QueueNotice got;
        EXPECT_EQ(TakeQueueNotice(&buf, &got), c.want) << c.name;
        EXPECT_EQ(buf, c.left) << c.name;
        if (c.want == 1) {
            EXPECT_EQ(got.ahead, c.notice.ahead) << c.name;
            EXPECT_EQ(got.seconds, c.notice.seconds) << c.name;
            EXPECT_EQ(got.running, c.notice.running) << c.name;
        }
    }
}

TEST(QueueNotice, ARunningTextWithLineEndsStaysOneLine)
{
    QueueNotice n{3, 35, "set ap kernlog\nlevel 3\r"};
    std::string line = FormatQueueNotice(n) + "fail\n";
    QueueNotice got;
    ASSERT_EQ(TakeQueueNotice(&line, &got), 1);
    EXPECT_EQ(got.running, "set ap kernlog level 3 ");
    EXPECT_EQ(line, "fail\n");
}

}  // namespace
