// The uevent monitor of the running service after a burst that overran its
// socket's receive buffer: the kernel then reports an error beside the data
// until a receive takes it, so a monitor that reads only on plain data spins
// on poll for good. Here it must stay idle once the burst is read.
//
// The burst is 5,000 "change" events of the loopback device, sent while the
// service is stopped (SIGSTOP). It happens in a network namespace of the
// test's own, with a sysfs of that namespace, so that no other program on
// this host receives it.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ServiceProcess.h"

using korvane_test::AskService;
using korvane_test::ServiceProcess;
using korvane_test::UeventSocketsOf;

namespace {

// User and system CPU time of `pid`, in seconds; -1 when unreadable.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // state is field 3 of stat; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resumes the stopped service whatever way the test leaves.
struct Resume {
    pid_t pid;
    ~Resume() { (void) kill(pid, SIGCONT); }
};

}  // namespace

TEST(KorvaneMonitorBurst, OverrunBufferIsReadAndCountedAndTheMonitorGoesIdle)
{
    // A network namespace of this test's own: the service started below is
    // in it, and so is the loopback device whose events the burst sends.
    if (unshare(CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "no network namespace of its own here (needs root): the burst would reach every program "
                        "on this host";
    }
    ServiceProcess service("[Log]\nLevel = 1\n");
    std::string why = service.Start();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(service.WaitForSocket());
    // The first command starts the monitor.
    EXPECT_EQ(AskService(service.socket_path(), "korvanectl query cp status"), "Type CP Unsupport");
    ASSERT_TRUE(korvane_test::WaitUntil([&] { return UeventSocketsOf(service.pid()) == 1; }, 5, 20))
        << "the monitor did not open its socket";

    const std::string burst =
        "unshare -m sh -c 'mount -t sysfs sysfs /sys || exit 1; i=0; while [ $i -lt 5000 ]; do "
        "echo change > /sys/class/net/lo/uevent || exit 2; i=$((i + 1)); done' 2>&1";
    {
        ASSERT_EQ(kill(service.pid(), SIGSTOP), 0);
        Resume resume{service.pid()};
        int ret = korvane_test::RunShell(burst);
        if (ret != 0) {
            GTEST_SKIP() << "no synthetic uevents for lo here (a sysfs of the namespace and a writable uevent "
                            "file need root), status "
                         << ret;
        }
    }
    // The error of the overrun is reported first, then the events queued.
    EXPECT_TRUE(service.log().WaitFor("uevent socket overrun: events were lost (1 overruns so far)", 5000))
        << service.log().Dump();

    // Once the queue is read, the monitor waits: a second of wall time
    // costs (next to) no CPU time. The reading is over when a tenth of a
    // second costs it no more than a hundredth (a monitor that spins never
    // gets there, and the second below shows it).
    double last = CpuSeconds(service.pid());
    (void) korvane_test::WaitUntil(
        [&] {
            usleep(100000);
            double now = CpuSeconds(service.pid());
            bool quiet = now - last <= 0.01;
            last = now;
            return quiet;
        },
        5, 0);
    double before = CpuSeconds(service.pid());
    usleep(1000000);
    double used = CpuSeconds(service.pid()) - before;
    ASSERT_GE(before, 0);
    printf("figure: CPU time of the service in the second after a burst of 5000 uevents: %.3f s\n", used);
    EXPECT_LT(used, 0.1) << "the monitor spins on its socket";
    // One burst, one overrun.
    EXPECT_EQ(service.log().Count("uevent socket overrun: events were lost (2 overruns so far)"), 0);
    EXPECT_EQ(AskService(service.socket_path(), "korvanectl query version"), "Rsyslog:8.2202\n Korvane:1.0\n");
}
