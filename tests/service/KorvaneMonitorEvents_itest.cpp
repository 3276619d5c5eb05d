// The uevent monitor reading a socket pair in place of the kernel's netlink
// socket. This program brings its own uevent calls (the service's library
// is replaced at link time): the socket opened is the test's pair, and a
// receive is one datagram.
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <string>
#include <sys/ioctl.h>
#include <syslog.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "DebugLog.h"
#include "KorvaneMonitor.h"
#include "SyslogCapture.h"
#include "uevent.h"

using korvane_test::SyslogCapture;

namespace {

int g_monitor_end = -1;

}  // namespace

extern "C" int uevent_open_socket(int /*buf_sz*/, bool /*passcred*/) { return g_monitor_end; }

extern "C" ssize_t uevent_kernel_recv(int socket, void* buffer, size_t length, bool /*require_group*/, uid_t* /*uid*/)
{
    return recv(socket, buffer, length, MSG_DONTWAIT);
}

namespace {

// An event block of exactly `total` bytes: the header string, then key and
// value strings of 80 characters, the last one cut to fit, each ended by
// its zero byte.
std::vector<std::string> EventStrings(const std::string& header, size_t total)
{
    std::vector<std::string> strings = {header};
    size_t used = header.size() + 1;
    for (int i = 0; used < total; ++i) {
        std::string s = "KEY" + std::to_string(i) + "=";
        size_t room = total - used - 1;
        s.append(80 - s.size(), static_cast<char>('a' + i % 26));
        if (s.size() > room) {
            s.resize(room);
        }
        strings.push_back(s);
        used += s.size() + 1;
    }
    return strings;
}

std::string Block(const std::vector<std::string>& strings)
{
    std::string block;
    for (const std::string& s : strings) {
        block += s;
        block += '\0';
    }
    return block;
}

// Bytes the peer has not read yet.
int Unread(int fd)
{
    int n = -1;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

class MonitorChild : public ::testing::Test {
protected:
    // Starts the monitor at `level` in a child with its own /dev/log;
    // false when the child cannot have one (the test skips).
    bool Start(int level, bool open_fails = false)
    {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
        m_test_end = pair[0];
        g_monitor_end = open_fails ? -1 : pair[1];
        std::string why;
        m_pid = korvane_test::SpawnWithOwnDevLog(
            m_log,
            [level]() {
                DebugLog::setLogLevel(level);
                KorvaneMonitor* monitor = new KorvaneMonitor();
                if (monitor->StartWork() != 0) {
                    return 1;
                }
                for (;;) {
                    pause();
                }
            },
            &why);
        close(pair[1]);
        if (m_pid < 0) {
            m_why = why;
            return false;
        }
        return true;
    }
    void TearDown() override
    {
        korvane_test::EndProcess(m_pid);
        if (m_test_end >= 0) {
            close(m_test_end);
        }
    }
    void Send(const std::string& block)
    {
        ASSERT_EQ(send(m_test_end, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    }
    // Waits until the monitor has read everything sent.
    bool AllRead()
    {
        for (int i = 0; i < 250; ++i) {
            if (Unread(m_test_end) == 0) {
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    SyslogCapture m_log;
    pid_t m_pid = -1;
    int m_test_end = -1;
    std::string m_why;
};

}  // namespace

TEST_F(MonitorChild, EventOf1023BytesIsLoggedAndOneOf1024Dropped)
{
    if (!Start(MMI_LOG_DEBUG)) {
        GTEST_SKIP() << m_why;
    }
    std::vector<std::string> fits = EventStrings("change@/devices/fits", 1023);
    std::vector<std::string> too_big = EventStrings("add@/devices/toobig", 1024);
    ASSERT_EQ(Block(fits).size(), 1023u);
    ASSERT_EQ(Block(too_big).size(), 1024u);
    Send(Block(too_big));
    Send(Block(fits));

    ASSERT_TRUE(m_log.WaitFor("UeventHandle : length = 1023")) << m_log.Dump();
    for (const std::string& s : fits) {
        EXPECT_TRUE(m_log.WaitFor("UeventParse : msg = " + s, 2000)) << s;
    }
    EXPECT_EQ(m_log.Count("uevent_kernel_recv overflow!discard it!"), 1);
    EXPECT_EQ(m_log.Count("UeventHandle : length = 1024"), 0);
    EXPECT_EQ(m_log.Count("UeventParse : msg = add@/devices/toobig"), 0);

    // Exactly the lines of the one event that fits, in order.
    std::vector<std::string> want = {"UeventHandle : length = 1023", "enter function UeventParse"};
    for (const std::string& s : fits) {
        want.push_back("UeventParse : msg = " + s);
    }
    std::vector<std::string> got = m_log.Messages();
    auto first = std::find(got.begin(), got.end(), "UeventHandle : length = 1023");
    ASSERT_NE(first, got.end());
    ASSERT_GE(got.end() - first, static_cast<long>(want.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(want.size())), want);
    for (const korvane_test::SyslogRecord& rec : m_log.Records()) {
        if (rec.text.find("UeventParse : msg = ") != std::string::npos) {
            EXPECT_EQ(rec.priority, LOG_USER | LOG_DEBUG) << rec.text;
        }
    }
}

TEST_F(MonitorChild, BelowDebugOnlyErrorsAreLoggedButEventsAreStillRead)
{
    struct Case {
        int level;
        int overflow_lines;
    };
    const Case kCases[] = {{MMI_LOG_INFO, 1}, {MMI_LOG_ERR, 1}, {MMI_LOG_NONE, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        if (m_pid > 0) {
            TearDown();
            m_pid = -1;
            m_test_end = -1;
        }
        int before = static_cast<int>(m_log.Records().size());
        if (!Start(c.level)) {
            GTEST_SKIP() << m_why;
        }
        Send(Block(EventStrings("change@/devices/fits", 300)));
        Send(Block(EventStrings("add@/devices/toobig", 2000)));
        Send(Block(EventStrings("remove@/devices/fits", 500)));
        EXPECT_TRUE(AllRead()) << "the monitor stopped reading";
        usleep(200000);
        std::vector<std::string> got = m_log.Messages();
        got.erase(got.begin(), got.begin() + before);
        std::vector<std::string> want(static_cast<size_t>(c.overflow_lines), "uevent_kernel_recv overflow!discard it!");
        EXPECT_EQ(got, want);
    }
}

TEST_F(MonitorChild, SocketThatCannotBeOpenedEndsTheThread)
{
    if (!Start(MMI_LOG_DEBUG, true)) {
        GTEST_SKIP() << m_why;
    }
    EXPECT_TRUE(m_log.WaitFor("ListenThreadFunc: uevent socket init failed !")) << m_log.Dump();
    EXPECT_EQ(m_log.Count("enter function ListenThreadFunc"), 1);
}
