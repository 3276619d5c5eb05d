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

using korvane_test::AskSocket;
using korvane_test::ServiceProcess;

namespace {

const int kNetlinkKobjectUevent = 15;

// Inodes of the uevent netlink sockets in the process's network namespace.
std::set<std::string> UeventSocketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/netlink");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w) {
            f.push_back(w);
        }
        if (f.size() >= 3 && f[1] == std::to_string(kNetlinkKobjectUevent)) {
            inodes.insert(f.back());
        }
    }
    return inodes;
}

// How many uevent sockets the process holds open.
int UeventSocketsOf(pid_t pid)
{
    std::set<std::string> inodes = UeventSocketInodes(pid);
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    while (struct dirent* e = readdir(d)) {
        char target[128] = {};
        if (readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0) {
            std::string t = target;
            if (t.compare(0, 8, "socket:[") == 0 && inodes.count(t.substr(8, t.size() - 9)) != 0) {
                ++n;
            }
        }
    }
    closedir(d);
    return n;
}

}  // namespace

TEST(KorvaneMonitorService, SocketComesWithTheFirstCommandAndLogsARealUevent)
{
    ServiceProcess service("[Log]\nLevel = 4\n");
    std::string why = service.Start();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(service.WaitForSocket());
    usleep(200000);
    EXPECT_EQ(UeventSocketsOf(service.pid()), 0) << "a uevent socket before any command";
    EXPECT_EQ(service.log().Count("enter function ListenThreadFunc"), 0);

    EXPECT_EQ(AskSocket(service.socket_path(), "korvanectl query cp status"), "Type CP Unsupport");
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
