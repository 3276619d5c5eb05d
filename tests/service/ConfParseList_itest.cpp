// The rsyslog files the configuration set writes, checked by the real
// rsyslogd of this machine: every change must leave a configuration rsyslogd
// accepts.

#include <functional>
#include <gtest/gtest.h>
#include <sstream>

#include "Command.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "ConfSetFixture.h"
#include "ShellQuote.h"

using korvane_test::ConfSetTree;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;

namespace {

// The set traces every file it reads at Debug level and logs errors about
// the fixture's main file; this program's main keeps it quiet
// (KORVANE_QUIET_LOG_TESTS) so nothing reaches the host's syslog.

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

// Runs "rsyslogd -N1" on the tree's main file with its own work directory and
// pid file, and gives back every complaint except those about the WCN input:
// "imwcn" is the board's own module and does not exist here, and rsyslogd
// then refuses its "logpath" parameter as well.
std::string RsyslogComplaints(const ConfSetTree& tree)
{
    std::string cmd = std::string(kRsyslogd) + " -N1 -f " + ShellQuote(tree.MainPath()) + " -i " +
                      ShellQuote(tree.at("var/run/rsyslogd.pid")) + " 2>&1";
    korvane_test::CommandResult r = korvane_test::RunCommand(cmd);
    const std::string& out = r.out;

    std::string complaints;
    std::istringstream lines(out);
    std::string line;
    bool saw_end = false;
    while (std::getline(lines, line)) {
        if (line.find("config validation run") != std::string::npos) {
            saw_end = saw_end || line.find("End of config validation run") != std::string::npos;
            continue;
        }
        if (line.find("imwcn") != std::string::npos ||
            line.find("parameter 'logpath' not known") != std::string::npos) {
            continue;
        }
        complaints += line + "\n";
    }
    // Without the WCN block rsyslogd must be wholly content.
    if (complaints.empty() && ReadFile(tree.DefaultPath()).find("imwcn") == std::string::npos &&
        (r.status != 0 || !saw_end)) {
        complaints = "rsyslogd exited with status " + std::to_string(r.status) + ":\n" + out;
    }
    return complaints;
}

}  // namespace

TEST(ConfParseListRsyslogd, EveryWrittenFileIsAccepted)
{
    if (access(kRsyslogd, X_OK) != 0) {
        GTEST_SKIP() << "rsyslogd is not installed";
    }
    struct Step {
        const char* name;
        std::function<int(ConfParseList&, const ConfSetTree&)> apply;
    };
    const Step kSteps[] = {
        {"factory files", [](ConfParseList&, const ConfSetTree&) { return 0; }},
        {"enable user", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(USER_LOG, SET_ENABLE, 0); }},
        {"level 5 system", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(SYS_LOG, SET_LEVEL, 5); }},
        {"level 0 kern", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(KERN_LOG, SET_LEVEL, 0); }},
        {"level 6 current",
         [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(CURRENT_LOG, SET_LEVEL, 6); }},
        {"level 9 user", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(USER_LOG, SET_LEVEL, 9); }},
        {"disable kern", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(KERN_LOG, SET_DISABLE, 0); }},
        {"enable kern", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(KERN_LOG, SET_ENABLE, 0); }},
        {"size 20 kern", [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(KERN_LOG, SET_SIZE, 20); }},
        {"size 2047 system",
         [](ConfParseList& s, const ConfSetTree&) { return s.SetLogStatus(SYS_LOG, SET_SIZE, 2047); }},
        {"move all logs",
         [](ConfParseList& s, const ConfSetTree& t) {
             std::vector<std::string> o, n;
             MakeDirs(t.at("mnt/media/log"));
             return s.SetLogPath(ALL_LOG, t.at("mnt/media/log/"), &o, &n);
         }},
        {"move the user log",
         [](ConfParseList& s, const ConfSetTree& t) {
             std::vector<std::string> o, n;
             return s.SetLogPath(USER_LOG, t.at("mnt/data/log/"), &o, &n);
         }},
        {"wcn on", [](ConfParseList& s, const ConfSetTree&) { return s.SetWcnLogState(SET_ENABLE, nullptr); }},
        {"wcn directory",
         [](ConfParseList& s, const ConfSetTree& t) {
             std::string dir = t.at("mnt/media/wcn/");
             return s.SetWcnLogState(SET_LOGDIR, &dir);
         }},
        {"wcn off", [](ConfParseList& s, const ConfSetTree&) { return s.SetWcnLogState(SET_DISABLE, nullptr); }},
        {"disable everything",
         [](ConfParseList& s, const ConfSetTree&) {
             int ret = 0;
             for (LOG_TYPE_LIST type : {SYS_LOG, KERN_LOG, USER_LOG, CURRENT_LOG}) {
                 ret += s.SetLogStatus(type, SET_DISABLE, 0);
             }
             return ret;
         }},
        {"enable everything",
         [](ConfParseList& s, const ConfSetTree&) {
             int ret = 0;
             for (LOG_TYPE_LIST type : {SYS_LOG, KERN_LOG, USER_LOG, CURRENT_LOG}) {
                 ret += s.SetLogStatus(type, SET_ENABLE, 0);
             }
             return ret;
         }},
    };

    ConfSetTree tree;
    // One action of its own, so that rsyslogd has work even with every log off.
    tree.WriteMain("global(workDirectory=\"@ROOT@/work\")\n*.emerg\t@ROOT@/work/emerg.log\n");
    MakeDirs(tree.at("work"));
    MakeDirs(tree.at("var/run"));
    // A rule with a "!" priority must keep its meaning through a rewrite.
    tree.WriteDefault(ConfSetTree::DefaultText() + "user.!info\t:omfile:$userlog;TalvexTemplate\n");

    // Each step works on a freshly built set, as each command does.
    for (const Step& step : kSteps) {
        ConfParseList set;
        set.CreatFileList(tree.MainPath().c_str());
        EXPECT_EQ(step.apply(set, tree), 0) << step.name;
        EXPECT_EQ(RsyslogComplaints(tree), "") << step.name << ", file:\n" << tree.ReadDefault();
    }
}

TEST(ConfParseListRsyslogd, CheckerSeesABrokenRuleFile)
{
    if (access(kRsyslogd, X_OK) != 0) {
        GTEST_SKIP() << "rsyslogd is not installed";
    }
    ConfSetTree tree;
    tree.WriteMain("global(workDirectory=\"@ROOT@/work\")\n");
    MakeDirs(tree.at("work"));
    tree.WriteDefault("kern.*\t:omfile:$nochannel;TalvexTemplate\n");
    EXPECT_NE(RsyslogComplaints(tree), "");
}
