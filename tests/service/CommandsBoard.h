#ifndef KORVANE_COMMANDSBOARD_H
#define KORVANE_COMMANDSBOARD_H

// A sandbox board booted for the end-to-end command tests: the real
// rsyslogd and the real korvane-service under KORVANE_ROOT, commands sent
// over the service's socket by korvanectl, as a user types them. Header
// only: each *_itest.cpp here is a program of its own.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Command.h"
#include "Process.h"
#include "QueueNotice.h"
#include "Sandbox.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

// Polls every 50 ms, for at most 20 seconds: rsyslogd writes asynchronously
// and a loaded two-core machine may be slow.
// Whether the service's diagnostics reach the board's logger: they go
// through a /dev/log of its own, which needs a private mount namespace (none
// without root, or in a chroot whose / is no mount point).
inline bool ServiceLogsToTheBoard()
{
    static const bool can = RunShell("unshare --mount --propagation private -- true 2>/dev/null") == 0;
    return can;
}

inline bool WaitForText(const std::string& path, const std::string& text)
{
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, 20, 50);
}

class CommandsBoard {
public:
    // Lays the board out (`create_options`: "--user", "--wcn") and starts
    // rsyslogd and the service (no modem daemon simulator). ok() tells
    // whether that worked; start_output() why not.
    explicit CommandsBoard(const std::string& create_options = "") : m_root(m_dir.path()), m_stopper(m_root)
    {
        CommandResult c = RunCommand(Tool("create " + create_options) + " 2>&1");
        m_start_output = c.out;
        if (c.status != 0) {
            return;
        }
        c = RunCommand(Tool("start --no-modem") + " 2>&1");
        m_start_output += c.out;
        m_ok = c.status == 0;
    }
    CommandsBoard(const CommandsBoard&) = delete;
    CommandsBoard& operator=(const CommandsBoard&) = delete;

    bool ok() const { return m_ok; }
    const std::string& start_output() const { return m_start_output; }
    const std::string& root() const { return m_root; }
    std::string at(const std::string& rel) const { return m_root + "/" + rel; }

    std::string Sub(std::string text) const
    {
        const std::string mark = "@ROOT@";
        for (size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p + m_root.size())) {
            text.replace(p, mark.size(), m_root);
        }
        return text;
    }

    // "korvanectl WORDS", with a wait generous enough for a rsyslog restart
    // (up to six attempts) on a loaded machine; --raw, so that the texts
    // that trip the service's routing are sent as they stand.
    CommandResult Ctl(const std::string& words) const
    {
        return RunCommand("KORVANE_ROOT=" + ShellQuote(m_root) + " " + ShellQuote(BinDir() + "/korvanectl") +
                             " --timeout 60 --raw -- " + ShellQuote(words) + " 2>/dev/null");
    }
    // A korvanectl reply (exit 0, or 5 for one of the service's refusals),
    // or a marker that says how it failed.
    std::string Ask(const std::string& words) const
    {
        CommandResult c = Ctl(words);
        return c.status == 0 || c.status == 5 ? c.out : "<korvanectl exit " + std::to_string(c.status) + ">";
    }

    // A line sent to the board's own /dev/log, as a program on the board would.
    int Log(const std::string& priority, const std::string& text) const
    {
        return RunShell("logger -u " + ShellQuote(at("dev/log")) + " -p " + priority + " " + ShellQuote(text));
    }

    // Every file under etc/, mnt/data/rsyslog.d/, mnt/data/logrotate.d/ and
    // mnt/userdata/, by path relative to the root, with its bytes.
    std::map<std::string, std::string> ConfigFiles() const
    {
        std::map<std::string, std::string> files;
        std::istringstream names(RunShellOutput("cd " + ShellQuote(m_root) +
                                                " && find etc mnt/data/rsyslog.d mnt/data/logrotate.d mnt/userdata"
                                                " -type f | sort"));
        std::string rel;
        while (std::getline(names, rel)) {
            files[rel] = ReadFile(at(rel));
        }
        return files;
    }

    // Keeps the files the service reads and writes as they are now; later
    // puts back exactly those, with their modes, and no other file beside them.
    void SaveDataFiles()
    {
        ASSERT_EQ(RunShell("cd " + ShellQuote(m_root) + " && cp -a mnt/data/rsyslog.d mnt/data/logrotate.d "
                           "mnt/userdata " + ShellQuote(m_saved.path() + "/")),
                  0);
    }
    void RestoreDataFiles() const
    {
        ASSERT_EQ(RunShell("cd " + ShellQuote(m_root) + " && rm -rf mnt/data/rsyslog.d mnt/data/logrotate.d mnt/userdata"
                           " && cp -a " + ShellQuote(m_saved.path()) + "/rsyslog.d " + ShellQuote(m_saved.path()) +
                           "/logrotate.d mnt/data/ && cp -a " + ShellQuote(m_saved.path()) + "/userdata mnt/"),
                  0);
    }

private:
    std::string Tool(const std::string& args) const { return SandboxCommand(m_root, args); }

    TempDir m_dir;
    TempDir m_saved;
    std::string m_root;
    // The board's own stop, whatever way the test leaves: it ends exactly
    // the processes the board's start began.
    SandboxStopper m_stopper;
    bool m_ok = false;
    std::string m_start_output;
};

// One connection to the service socket, for the texts korvanectl will not
// send (longer than 1024 bytes, a zero byte, a line end, nothing at all).
class RawClient {
public:
    // `ask_queue_notices`: bound first as a client that asks to be told
    // when its command is queued (QueueNotice.h).
    explicit RawClient(const std::string& socket_path, bool ask_queue_notices = false)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ask_queue_notices && m_fd >= 0 && AskForQueueNotices(m_fd) != 0) {
            (void) close(m_fd);
            m_fd = -1;
        }
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
        m_connected = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    bool Send(const std::string& bytes)
    {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until `want` bytes came, or nothing came for `quiet_ms`.
    std::string Read(size_t want, int quiet_ms)
    {
        std::string got;
        while (got.size() < want || want == 0) {
            struct pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, quiet_ms) <= 0) {
                break;
            }
            char buf[4096];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

}  // namespace korvane_test

#endif
