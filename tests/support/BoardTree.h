#ifndef KORVANE_BOARDTREE_H
#define KORVANE_BOARDTREE_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "BoardPaths.h"
#include "TestSupport.h"

namespace korvane_test {

// A small device root for the service's unit tests, under a TempDir with
// KORVANE_ROOT pointing at it: the main rsyslog file including the drop-in
// directory, a default rule file with the four channels and rules, the two
// logrotate files, korvane.ini, the factory copies, os-release, and init
// scripts that record their calls instead of driving a real rsyslogd.
//
// Each init script appends "NAME ARGS" to calls.log under the root and exits
// with the status written by SetScriptStatus (0 when none was written); a
// status list "1 1 0" makes the first two calls fail and the rest succeed.
// Starts the stand-in rsyslogd (a program of that name that does nothing)
// with `args`, and waits until it runs as rsyslogd (it has exec'd): its
// pid, or -1. The caller owns it.
pid_t StartRsyslogdStandIn(const std::vector<std::string>& args);

class BoardTree {
public:
    BoardTree();

    const std::string& root() const { return m_dir.path(); }
    // root() + rel
    std::string at(const std::string& rel) const { return m_dir.at(rel); }
    // The log directory the default rule file writes to.
    std::string LogDir() const { return DataLogDir(root()); }

    // The board's files, named as the programs name them.
    std::string DefaultRuleFile() const { return DefaultRulePath(root()); }
    std::string ParkedRuleFile() const { return ParkedRulePath(root()); }
    std::string Ini() const { return KorvaneIniPath(root()); }
    std::string Logrotate() const { return LogrotatePath(root()); }
    std::string DirLogrotate() const { return DirLogrotatePath(root()); }

    // The default rule file's text for log directory `dir`.
    static std::string DefaultRules(const std::string& dir);

    void SetScriptStatus(const std::string& script, const std::string& statuses);
    // The recorded init-script calls, oldest first.
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // Runs a stand-in rsyslogd (a program of that name that does nothing,
    // on the board's rsyslog.conf) with its pid in the pid file, or ends it
    // and removes the pid file, as a stop does.
    void SetRsyslogRunning(bool running);
    // Kills the stand-in and leaves its pid file behind, as a crash does.
    void KillRsyslogd();
    // The stand-in's pid, or -1.
    pid_t RsyslogdPid() const { return m_rsyslogd; }

    ~BoardTree();
    BoardTree(const BoardTree&) = delete;
    BoardTree& operator=(const BoardTree&) = delete;

private:
    TempDir m_dir;
    ScopedRoot m_root;
    pid_t m_rsyslogd = -1;
};

}  // namespace korvane_test

#endif
