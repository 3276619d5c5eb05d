#ifndef KORVANE_BOARDTREE_H
#define KORVANE_BOARDTREE_H

#include <string>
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
    // Marks rsyslogd as running (pid file present) or not.
    void SetRsyslogRunning(bool running);

private:
    TempDir m_dir;
    ScopedRoot m_root;
};

}  // namespace korvane_test

#endif
