#ifndef KORVANE_TEST_SANDBOXBOARD_H
#define KORVANE_TEST_SANDBOXBOARD_H

// The one booted board of the integration tests: `korvane-sandbox DIR
// create` under a fresh TempDir, then `start --no-modem`: the host's real
// rsyslogd on the board's configuration and the real korvane-service under
// KORVANE_ROOT (no modem daemon simulator; BoardStart::WithModem starts
// that too). Commands go over the service's socket, by korvanectl as a user
// types them (Ctl, Ask) or by a ServiceClient on SocketPath().
//
// With BoardStart::NoService the board starts without its service, and the
// test starts it itself (StartService), so that it holds the pid and may run
// it under valgrind or kill it at any moment. That service runs in a mount
// namespace of its own whose /dev is the board's DIR/dev with the usual
// device nodes bound in: its /dev/log is the board's rsyslogd socket, never
// the host's. That needs root; without it Usable() is false and the tests
// that start it skip.
//
// The board is stopped when the object goes, whatever way the test leaves,
// with every service StartService started.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Command.h"
#include "Process.h"
#include "Sandbox.h"
#include "ServiceClient.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

// What the board's start starts besides rsyslogd: the service (the test
// starts it itself with NoService), and with WithModem the modem daemon
// simulator too.
enum class BoardStart {
    Service,
    NoService,
    WithModem,
};

// Whether the service's diagnostics reach the board's logger: they go
// through a /dev/log of its own, which needs a private mount namespace (none
// without root, or in a chroot whose / is no mount point).
bool ServiceLogsToTheBoard();

// Waits up to 20 seconds, polling every 50 ms, for `text` to be in the file
// at `path`: rsyslogd writes asynchronously and a loaded machine may be slow.
bool WaitForText(const std::string& path, const std::string& text);

class SandboxBoard {
public:
    // Lays the board out (`create_options`: "--user", "--wcn") and starts it
    // as `start` says. ok() tells whether that worked; start_output() why not.
    explicit SandboxBoard(const std::string& create_options = "") : SandboxBoard(BoardStart::Service, create_options) {}
    explicit SandboxBoard(BoardStart start, const std::string& create_options = "");
    ~SandboxBoard() { Stop(); }
    SandboxBoard(const SandboxBoard&) = delete;
    SandboxBoard& operator=(const SandboxBoard&) = delete;

    // Ends the services StartService started and what the board's start
    // started; the files stay until the object goes.
    void Stop();

    // False when the test is to start the service (NoService) and there is
    // no privilege for the mount namespace StartService needs.
    bool Usable() const { return m_usable; }
    bool ok() const { return m_ok; }
    const std::string& start_output() const { return m_start_output; }
    const std::string& root() const { return m_dir.path(); }
    std::string at(const std::string& rel) const { return m_dir.at(rel); }
    std::string SocketPath() const;
    // "KORVANE_BIN_DIR=... KORVANE_ROOT=...", for a shell command line.
    std::string Env() const;
    // The shell command "korvane-sandbox ROOT ARGS" of this board.
    std::string Tool(const std::string& args) const { return SandboxCommand(root(), args); }
    // `text` with every "@ROOT@" replaced by root().
    std::string Sub(std::string text) const;

    // "korvanectl WORDS", with a wait generous enough for a rsyslog restart
    // (up to six attempts) on a loaded machine; --raw, so that the texts
    // that trip the service's routing are sent as they stand.
    CommandResult Ctl(const std::string& words) const;
    // A korvanectl reply (exit 0, or 5 for one of the service's refusals),
    // or a marker that says how it failed.
    std::string Ask(const std::string& words) const;

    // A line sent to the board's own /dev/log, as a program on the board would.
    int Log(const std::string& priority, const std::string& text) const;

    // Every file under etc/, mnt/data/rsyslog.d/, mnt/data/logrotate.d/ and
    // mnt/userdata/, by path relative to the root, with its bytes.
    std::map<std::string, std::string> ConfigFiles() const;
    // Keeps the files the service reads and writes as they are now; later
    // puts back exactly those, with their modes, and no other file beside them.
    void SaveDataFiles();
    void RestoreDataFiles() const;

    // Starts `prefix` (for example valgrind and its options) followed by the
    // service, with KORVANE_ROOT set to the board; output goes to `log`.
    // Returns the pid of the process that becomes the service (or valgrind),
    // or -1. The board ends it when it goes, if the test did not (a failed
    // assertion): EndProcess(pid, ...) ends it earlier.
    pid_t StartService(const std::vector<std::string>& prefix = {}, const std::string& log = "") const;
    // Waits until the service `pid` accepts connections: true, or false when
    // it died or `seconds` passed.
    bool WaitReady(pid_t pid, double seconds = 10) const;

private:
    TempDir m_dir;
    TempDir m_saved;
    // The board's own stop, whatever way the test leaves: it ends exactly
    // the processes the board's start began.
    SandboxStopper m_stopper;
    bool m_usable = true;
    bool m_ok = false;
    std::string m_start_output;
    // What StartService started; mutable: starting a service leaves the board as it is.
    mutable std::vector<pid_t> m_services;
};

}  // namespace korvane_test

#endif
