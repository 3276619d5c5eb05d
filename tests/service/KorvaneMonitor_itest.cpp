// The uevent monitor of the running service on the real kernel: its socket
// comes with the first command, and a "change" of the loopback device is
// written to the diagnostic log string by string.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ServiceProcess.h"
#include "uevent.h"

using korvane_test::AskService;
using korvane_test::ServiceProcess;
using korvane_test::UeventSocketsOf;

TEST(KorvaneMonitorService, SocketComesWithTheFirstCommandAndLogsARealUevent)
{
    ServiceProcess service("[Log]\nLevel = 4\n");
    std::string why = service.Start();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(service.WaitForSocket());
    // The socket thread's start is the last step of the service's start.
    ASSERT_TRUE(service.log().WaitFor("Enter CSocketMgr:HandleAcceptandRW"));
    EXPECT_EQ(UeventSocketsOf(service.pid()), 0) << "a uevent socket before any command";
    EXPECT_EQ(service.log().Count("enter function ListenThreadFunc"), 0);

    EXPECT_EQ(AskService(service.socket_path(), "korvanectl query cp status"), "Type CP Unsupport");
    int sockets = 0;
    for (int i = 0; i < 150 && sockets == 0; ++i) {
        usleep(20000);
        sockets = UeventSocketsOf(service.pid());
    }
    EXPECT_EQ(sockets, 1) << "the first command starts the monitor";
    EXPECT_TRUE(service.log().WaitFor("enter function ListenThreadFunc"));

    // The same event, as a socket of the test's own receives it.
    int own = uevent_open_socket(262144, true);
    ASSERT_GE(own, 0);
    int fd = open("/sys/class/net/lo/uevent", O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, "change", 6) == 6;
    std::string err = strerror(errno);
    if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        close(own);
        GTEST_SKIP() << "the kernel refuses a synthetic uevent for lo here (" << err
                     << "); needs root and a writable /sys";
    }
    char buf[1026] = {};
    ssize_t n = -1;
    for (;;) {
        struct pollfd p = {own, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 3000), 1) << "no uevent arrived";
        uid_t uid = static_cast<uid_t>(-1);
        n = uevent_kernel_recv(own, buf, 1024, true, &uid);
        if (n > 0 && strcmp(buf, "change@/devices/virtual/net/lo") == 0) {
            break;
        }
    }
    close(own);
    ASSERT_LT(n, 1024);

    EXPECT_TRUE(service.log().WaitFor("UeventHandle : length = " + std::to_string(n))) << service.log().Dump();
    for (ssize_t i = 0; i < n;) {
        std::string s(buf + i);
        EXPECT_TRUE(service.log().WaitFor("UeventParse : msg = " + s, 2000)) << s;
        i += static_cast<ssize_t>(s.size()) + 1;
    }
    EXPECT_GE(service.log().Count("UeventParse : msg = INTERFACE=lo"), 1);
}
