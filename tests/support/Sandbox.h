#ifndef KORVANE_TEST_SANDBOX_H
#define KORVANE_TEST_SANDBOX_H

// The sandbox board tool (platform/host/korvane-sandbox) as the tests drive
// it, and the guard that stops a board on every way out of a test.

#include <gtest/gtest.h>
#include <string>

namespace korvane_test {

// The tool, and the directory of the built programs it runs.
const std::string& SandboxTool();
const std::string& BinDir();

// The shell command "KORVANE_BIN_DIR=... korvane-sandbox ROOT ARGS".
std::string SandboxCommand(const std::string& root, const std::string& args);

// The daemons a board (or a collector) starts fork into the background and
// become orphans. The test program adopts them (it becomes their
// subreaper) and reaps them, rather than leaving zombies to a pid 1 that
// may never reap them. SandboxStopper does it when it is made, before the
// board's `create`; anything else that starts the tool's daemons calls it
// first. Fails the test when it cannot.
void AdoptOrphans();
void ReapOrphans();

// Runs the board's `stop` when it goes, whenever ROOT holds a board by then:
// make it before `create`, so that a failed assertion anywhere after it
// (a `start` that went half-way included) still ends rsyslogd, the service
// and the modem daemon simulator. `stop` ends only what the board's pid
// files name.
class SandboxStopper {
public:
    explicit SandboxStopper(const std::string& root) : m_root(root) { AdoptOrphans(); }
    ~SandboxStopper() { Stop(); }
    SandboxStopper(const SandboxStopper&) = delete;
    SandboxStopper& operator=(const SandboxStopper&) = delete;
    // Stops the board now; 0, or the tool's exit status.
    int Stop();

private:
    std::string m_root;
};

}  // namespace korvane_test

#endif
