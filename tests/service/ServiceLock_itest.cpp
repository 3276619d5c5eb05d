// One korvane-service per board: three "korvane-service-init start" at
// once give one service, which "stop" ends; a service started by other
// means beside it ends at once, non-zero, saying why.
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "Command.h"
#include "Process.h"
#include "SandboxBoard.h"
#include "PrivateDiagnostics.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

using korvane_test::ReadFile;
using korvane_test::RunCommand;

// Every running korvane-service whose device root is `root`.
std::vector<pid_t> ServicesOf(const std::string& root)
{
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0 || !korvane_test::ProcessRunning(pid)) {
            continue;
        }
        std::string dir = std::string("/proc/") + e->d_name;
        char exe[4096];
        ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
        name = name.substr(name.rfind('/') + 1);
        if (name.compare(0, 15, "korvane-service") != 0 || name.compare(0, 16, "korvane-service-") == 0) {
            continue;
        }
        // Read quietly: a process of another test may end meanwhile.
        std::ifstream in(dir + "/environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (env.find(std::string("KORVANE_ROOT=") + root + '\0') != std::string::npos ||
            env.compare(0, 13 + root.size() + 1, "KORVANE_ROOT=" + root + '\0') == 0) {
            found.push_back(pid);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

// Ends every service of the board that is left when the test goes (a
// start that raced gave more than one).
struct EndServicesOf {
    std::string root;
    ~EndServicesOf()
    {
        for (pid_t pid : ServicesOf(root)) {
            (void) kill(pid, SIGKILL);
        }
        korvane_test::ReapOrphans();
    }
};

}  // namespace

TEST(ServiceLock, ConcurrentStartsGiveOneServiceAndASecondOneEnds)
{
    korvane_test::SandboxBoard board(korvane_test::BoardStart::NoService);
    const std::string root = board.root();
    EndServicesOf leftovers{root};
    ASSERT_TRUE(board.ok()) << board.start_output();

    // The services run beside the host: their lines go nowhere.
    const std::string init = "KORVANE_ROOT=" + ShellQuote(root) + " KORVANE_BIN_DIR=" +
                             ShellQuote(korvane_test::BinDir()) + " " + korvane_test::WithoutHostLog() +
                             ShellQuote(root + "/etc/init.d/korvane-service-init");
    korvane_test::CommandResult three =
        RunCommand("pids=; for i in 1 2 3; do " + init + " start & pids=\"$pids $!\"; done; fails=0; "
                   "for p in $pids; do wait $p || fails=$((fails + 1)); done; exit $fails");
    EXPECT_EQ(three.status, 0) << three.out << three.err;
    // A service that lost a race ends within moments, and the one that won
    // may still be on its way to exec under a loaded machine: the test waits
    // for one service, the one the pid file names, not for a fixed time.
    std::vector<pid_t> services;
    (void) korvane_test::WaitUntil([&] {
        korvane_test::ReapOrphans();
        services = ServicesOf(root);
        return services.size() == 1 &&
               atoi(ReadFile(root + "/var/run/korvane-service.pid").c_str()) == services[0];
    });
    ASSERT_EQ(services.size(), 1u) << "services on the board after three concurrent starts";
    EXPECT_EQ(atoi(ReadFile(root + "/var/run/korvane-service.pid").c_str()), services[0]);
    EXPECT_EQ(atoi(ReadFile(root + "/run/korvane-service.lock").c_str()), services[0]);

    // One started beside it, not by the script: it ends at once, saying
    // who holds the board.
    korvane_test::CommandResult second =
        korvane_test::RunProgram(korvane_test::WithoutHostLog({korvane_test::BinDir() + "/korvane-service"}),
                                 {"KORVANE_ROOT=" + root});
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.err, "korvane-service: another korvane-service runs on this board (pid " +
                              std::to_string(services[0]) + ", holding " + root +
                              "/run/korvane-service.lock); this one ends\n");
    EXPECT_EQ(ServicesOf(root), services);

    korvane_test::CommandResult stop = RunCommand(init + " stop");
    EXPECT_EQ(stop.status, 0) << stop.err;
    korvane_test::ReapOrphans();
    EXPECT_TRUE(ServicesOf(root).empty()) << "a service still runs after stop";
    korvane_test::CommandResult status = RunCommand(init + " status");
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.out, "korvane-service: stopped\n");
}
