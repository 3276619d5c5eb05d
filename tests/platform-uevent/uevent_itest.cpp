// The uevent stand-in on the real kernel: events from writing "change" to
// the loopback device's uevent file, and a forged multicast from user space.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "uevent.h"

namespace {

// Runs uevent_open_socket and uevent_kernel_recv against live netlink traffic. The fixture opens a
// new socket before each test body, and only then is an event caused, because a multicast reaches
// only sockets that are already listening. Other devices may send events at the same moment, so
// the tests read in loops and pick out the event they want by its first string. Where the system
// forbids causing an event, the test is reported as skipped with the system's reason.
const char kLoUevent[] = "/sys/class/net/lo/uevent";

// Asks the kernel for a "change" event of lo. "" on success, else why not.
std::string TriggerLoChange()
{
    int fd = open(kLoUevent, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("open ") + kLoUevent + ": " + strerror(errno);
    }
    ssize_t n = write(fd, "change", 6);
    // close() may overwrite errno, so the value left by write() is kept for the message.
    int saved = errno;
    (void) close(fd);
    if (n != 6) {
        return std::string("write ") + kLoUevent + ": " + strerror(saved);
    }
    return "";
}

// Splits an event into its zero-terminated strings. For "add\0A=1\0" with len 8, i goes 0, 4, 8
// and the result is {"add", "A=1"}. The last string needs a zero byte too, since each one is read
// up to its terminator and not up to len.
std::vector<std::string> Strings(const char* buf, ssize_t len)
{
    std::vector<std::string> out;
    for (ssize_t i = 0; i < len;) {
        std::string s(buf + i);
        out.push_back(s);
        i += static_cast<ssize_t>(s.size()) + 1;
    }
    return out;
}

bool Readable(int fd, int timeout_ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    // The exact comparison makes a timeout, a failed poll and an error flag beside POLLIN all
    // count as not readable.
    return poll(&p, 1, timeout_ms) == 1 && p.revents == POLLIN;
}

// Waits for the next event that concerns lo, dropping any other device's.
ssize_t NextLoEvent(int fd, char* buf, size_t len, uid_t* uid)
{
    // The three seconds start again after each dropped event, so they limit the silence between
    // events and not the whole wait.
    while (Readable(fd, 3000)) {
        ssize_t n = uevent_kernel_recv(fd, buf, len, true, uid);
        if (n > 0 && strcmp(buf, "change@/devices/virtual/net/lo") == 0) {
            return n;
        }
    }
    return -1;
}

class UeventSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fd = uevent_open_socket(262144, true);
        // A fatal failure here keeps the test body from running, while TearDown still runs and
        // finds m_fd negative.
        ASSERT_GE(m_fd, 0) << strerror(errno);
    }
    void TearDown() override
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    void TriggerOrSkip()
    {
        std::string why = TriggerLoChange();
        if (!why.empty()) {
            GTEST_SKIP() << "the kernel refuses a synthetic uevent here (" << why << "); needs root and a writable /sys";
        }
    }
    int m_fd = -1;
};

}  // namespace

TEST_F(UeventSocket, OpensCloseOnExecWithTheAskedBuffer)
{
    EXPECT_TRUE(fcntl(m_fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(m_fd, F_GETFL) & O_NONBLOCK);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    // Without privilege the kernel caps the size at its configured limit, so the size is checked
    // for root alone.
    if (geteuid() == 0) {
        // The kernel keeps twice the asked size for its own book-keeping.
        EXPECT_GE(size, 262144);
    }
    // Nothing waiting: the call does not block.
    char buf[64];
    uid_t uid = static_cast<uid_t>(-1);
    // Events of other devices may already be queued. They are drained first so that the last call
    // meets an empty queue.
    while (uevent_kernel_recv(m_fd, buf, sizeof buf, true, &uid) > 0) {
    }
    EXPECT_LE(uevent_kernel_recv(m_fd, buf, sizeof buf, true, &uid), 0);
}

TEST_F(UeventSocket, ReceivesTheKernelsEventWithItsLength)
{
    TriggerOrSkip();
    char buf[1026] = {};
    // The preset differs from 0, so the later check for uid 0 passes only if the call stored the
    // sender's uid.
    uid_t uid = static_cast<uid_t>(-1);
    ssize_t n = NextLoEvent(m_fd, buf, 1024, &uid);
    ASSERT_GT(n, 0) << "no change event of lo arrived";
    EXPECT_EQ(uid, 0u);
    std::vector<std::string> strings = Strings(buf, n);
    // Four strings are read by index and INTERFACE=lo must be a further one, hence at least five.
    // The assertion stops the test before an index could run past the end.
    ASSERT_GE(strings.size(), 5u);
    EXPECT_EQ(strings[0], "change@/devices/virtual/net/lo");
    EXPECT_EQ(strings[1], "ACTION=change");
    EXPECT_EQ(strings[2], "DEVPATH=/devices/virtual/net/lo");
    EXPECT_EQ(strings[3], "SUBSYSTEM=net");
    EXPECT_NE(std::find(strings.begin(), strings.end(), "INTERFACE=lo"), strings.end());
    EXPECT_EQ(buf[n - 1], '\0') << "the last string ends in its zero byte";
}

TEST_F(UeventSocket, AnEventLongerThanTheBufferShowsItsFullLength)
{
    TriggerOrSkip();
    // 16 bytes hold only the start of "change@/devices/virtual/net/lo".
    char buf[16];
    uid_t uid = static_cast<uid_t>(-1);
    ssize_t n = -1;
    while (Readable(m_fd, 3000)) {
        n = uevent_kernel_recv(m_fd, buf, sizeof buf, true, &uid);
        // The 16 bytes compared fill the whole buffer and leave no room for a zero byte, so memcmp
        // is used instead of strcmp.
        if (n > 0 && memcmp(buf, "change@/devices/", 16) == 0) {
            break;
        }
        // Forgets the length of an unrelated event, so that a timeout leaves -1 and the assertion
        // below fails.
        n = -1;
    }
    // The first string alone takes 31 bytes with its zero byte, so the full length must exceed 16.
    ASSERT_GT(n, 16) << "the truncated event reports a length beyond the buffer";
}

TEST_F(UeventSocket, ForgedBroadcastFromUserSpaceIsRefused)
{
    int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(sender, 0);
    struct sockaddr_nl to;
    memset(&to, 0, sizeof to);
    to.nl_family = AF_NETLINK;
    // nl_groups is a bit mask: 1 selects the first multicast group, the one that carries the
    // kernel's events.
    to.nl_groups = 1;
    const char kForged[] = "add@/devices/forged\0ACTION=add\0DEVPATH=/devices/forged";
    // sizeof counts the literal's closing zero byte, so the last string is terminated as in a
    // genuine event.
    ssize_t sent = sendto(sender, kForged, sizeof kForged, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int saved = errno;
    close(sender);
    if (sent < 0) {
        GTEST_SKIP() << "cannot multicast a uevent from user space here (" << strerror(saved)
                     << "); needs CAP_NET_ADMIN";
    }
    ASSERT_TRUE(Readable(m_fd, 3000));
    char buf[1026];
    uid_t uid = static_cast<uid_t>(-1);
    errno = 0;
    ssize_t n;
    // Kernel events of other devices may be queued too; the forged one is
    // never passed on.
    bool refused = false;
    // A refusal with EIO does not end the loop, as more events may follow. It ends on 0 or on
    // another error, such as an empty non-blocking queue.
    while ((n = uevent_kernel_recv(m_fd, buf, 1024, true, &uid)) != 0) {
        if (n < 0 && errno == EIO) {
            refused = true;
            EXPECT_EQ(buf[0], '\0') << "nothing of the forged event is left in the buffer";
        } else if (n < 0) {
            break;
        } else {
            EXPECT_STRNE(buf, "add@/devices/forged");
        }
    }
    EXPECT_TRUE(refused);
}
