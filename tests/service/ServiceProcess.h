#ifndef KORVANE_TESTS_SERVICEPROCESS_H
#define KORVANE_TESTS_SERVICEPROCESS_H

// korvane-service as a real process on a small device root (BoardTree),
// with a /dev/log of its own (see SyslogCapture), for the tests of its
// front-ends. AskService (ServiceClient.h) asks it over its socket.

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "CDbusMgr.h"
#include "CmdInvoker.h"
#include "BoardTree.h"
#include "ServiceClient.h"
#include "SyslogCapture.h"
#include "TestSupport.h"

namespace korvane_test {

// The reply the service gives for `request`, worked out by the invoker of
// this test process under the same device root.
inline std::string InvokerReply(const std::string& request)
{
    std::string req = request;
    std::string rsp;
    CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    return rsp;
}

// The service's signal front-end, which the service itself never starts,
// run in a child with its own /dev/log until the bus goes away. The child
// inherits this process's device root and bus address. Its pid, or -1 with
// *why set.
inline pid_t StartSignalFrontEnd(const SyslogCapture& log, std::string* why)
{
    return SpawnWithOwnDevLog(
        log,
        []() {
            CDbusMgr mgr;
            CDbusMgr::SignalAcceptAndRWThread(&mgr);
            return 0;
        },
        why);
}

// Inodes of the uevent netlink sockets (NETLINK_KOBJECT_UEVENT) in the
// process's network namespace.
inline std::set<std::string> UeventSocketInodes(pid_t pid)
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
        if (f.size() >= 3 && f[1] == "15") {
            inodes.insert(f.back());
        }
    }
    return inodes;
}

// How many uevent sockets the process holds open.
inline int UeventSocketsOf(pid_t pid)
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

class ServiceProcess {
public:
    // `ini`: the service ini's bytes, or nullptr for none.
    explicit ServiceProcess(const char* ini)
    {
        MakeDirs(m_root.at("run"));
        if (ini != nullptr) {
            WriteFile(m_root.at("etc/korvaneservice/system.ini"), ini);
        }
    }
    ~ServiceProcess() { Stop(); }

    // Starts the program; "" on success, or why it could not be started
    // here (the test skips then).
    std::string Start()
    {
        std::string why;
        std::vector<std::string> argv = {std::string(KORVANE_BINARY_DIR) + "/bin/korvane-service"};
        m_pid = SpawnProgramWithOwnDevLog(m_log, argv, &why);
        if (m_pid < 0) {
            return "no mount namespace of its own for the service (" + why + "); needs root";
        }
        return "";
    }
    // Waits until the socket accepts a connection, without sending a
    // command; false after timeout_ms.
    bool WaitForSocket(int timeout_ms = 5000) { return WaitServiceAccepts(socket_path(), timeout_ms / 1000.0); }
    void Stop()
    {
        if (m_pid > 0) {
            (void) EndProcess(m_pid);
            m_pid = -1;
        }
    }
    pid_t pid() const { return m_pid; }
    std::string socket_path() const { return m_root.at("run/korvaneservice_socket"); }
    const BoardTree& root() const { return m_root; }
    SyslogCapture& log() { return m_log; }

private:
    // The files every handler reads, and init scripts that only record.
    BoardTree m_root;
    SyslogCapture m_log;
    pid_t m_pid = -1;
};

}  // namespace korvane_test

#endif
