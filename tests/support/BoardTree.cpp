#include "BoardTree.h"

#include <csignal>
#include <sstream>
#include <unistd.h>

#include "Process.h"

namespace korvane_test {

namespace {

// Records its call and exits with the next status of its list.
const char kScript[] =
    "#!/bin/sh\n"
    "root=\"$(cd \"$(dirname \"$0\")/../..\" && pwd)\"\n"
    "name=$(basename \"$0\")\n"
    "echo \"$name $*\" >> \"$root/calls.log\"\n"
    "st=\"$root/status/$name\"\n"
    "[ -f \"$st\" ] || exit 0\n"
    "set -- $(cat \"$st\")\n"
    "[ $# -gt 0 ] || exit 0\n"
    "code=$1; shift\n"
    "if [ $# -gt 0 ]; then echo \"$*\" > \"$st\"; fi\n"
    "exit $code\n";

}  // namespace

pid_t StartRsyslogdStandIn(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {std::string(KORVANE_BINARY_DIR) + "/tests/standin/rsyslogd"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = StartProgram(argv);
    // Until the child's exec, /proc shows the test program under its pid;
    // and during the exec the new name comes before the arguments (the
    // kernel names the process, then lays out its stack): an empty
    // cmdline under the name "rsyslogd" for a while, which the service
    // takes for a rsyslogd of another board. Returned once /proc shows the
    // whole command line.
    std::string want;
    // /proc/PID/cmdline ends each argument with a NUL byte, so the expected text does too: "-f"
    // becomes three bytes.
    for (const std::string& a : argv) {
        want += a + '\0';
    }
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    if (pid > 0 &&
        !WaitUntil([&] { return ReadFile(proc + "comm") == "rsyslogd\n" && ReadFile(proc + "cmdline") == want; }, 5,
                   1)) {
        (void) EndProcess(pid, SIGKILL);
        // The child has been killed by now, so a caller that gets -1 has no process to end.
        return -1;
    }
    return pid;
}

std::string BoardTree::DefaultRules(const std::string& dir)
{
    // The file names are joined straight onto `dir`, so it must end in a slash: "/x/" gives
    // "/x/syslog".
    return "$outchannel syslog," + dir + "syslog,10485760,/bin/true\n" +
           "$outchannel kernlog," + dir + "kern.log,10485760,/bin/true\n" +
           "$outchannel userlog," + dir + "user.log,10485760,/bin/true\n" +
           "$outchannel currentlog," + dir + "current.log,10485760,/bin/true\n" +
           "*.*\t:omfile:$syslog;TalvexTemplate\n"
           "kern.*\t:omfile:$kernlog;TalvexTemplate\n"
           "user.*\t:omfile:$userlog;TalvexTemplate\n"
           "*.*\t:omfile:$currentlog;TalvexTemplate\n";
}

BoardTree::BoardTree() : m_dir(), m_root(m_dir.path())
{
    const std::string r = m_dir.path();
    WriteFile(RsyslogConfPath(r), "$IncludeConfig " + DropInDir(r) + "*.conf\n");
    WriteFile(DefaultRuleFile(), DefaultRules(LogDir()));
    // Same text as the live rule file, so a new board starts with its rules equal to the factory
    // copy.
    WriteFile(FactoryDefaultRulePath(r), DefaultRules(LogDir()));
    WriteFile(FactoryGcryRulePath(r), "# encrypted logging\n");
    WriteFile(Ini(), "[Log]\nsyslog_status = 1\nLAST_LOG_STATUE = 1\n");
    WriteFile(Logrotate(),
              LogDir() + "syslog\n{\n    size 10M\n    rotate 5\n    compress\n}\n" +
              LogDir() + "kern.log\n{\n    size 10M\n    rotate 5\n    compress\n}\n");
    WriteFile(DirLogrotate(), LogDir() + "\n{\n    size 200M\n    rotate 3\n    nocompress\n}\n");
    WriteFile(OsReleasePath(r), "NAME=\"Talvex Linux\"\nVERSION_ID=1.0\n");
    MakeDirs(LogDir());
    MakeDirs(MediaDir(r));
    MakeDirs(at("mnt/userdata/data"));
    MakeDirs(at("var/run"));
    MakeDirs(at("status"));
    // A script finds the root as "../.." from its own directory, so these paths must lie exactly
    // two levels below it.
    for (const std::string& script : {SyslogScript(r), RsyslogSetupScript(r), ServiceInitScript(r)}) {
        WriteFile(script, kScript, 0755);
    }
    SetRsyslogRunning(true);
}

void BoardTree::SetScriptStatus(const std::string& script, const std::string& statuses)
{
    // With "1 0" the first call exits 1 and rewrites the file as "0"; the last status is never
    // removed, so later calls all exit 0.
    WriteFile(at("status/" + script), statuses + "\n");
}

std::vector<std::string> BoardTree::Calls() const
{
    std::vector<std::string> calls;
    std::istringstream in(ReadFile(at("calls.log")));
    std::string line;
    while (std::getline(in, line)) {
        // A "<missing>" line is no script call, so it is left out of the list.
        if (line != "<missing>") {
            calls.push_back(line);
        }
    }
    return calls;
}

void BoardTree::ClearCalls()
{
    (void) unlink(at("calls.log").c_str());
}

BoardTree::~BoardTree()
{
    (void) EndProcess(m_rsyslogd, SIGKILL);
}

void BoardTree::SetRsyslogRunning(bool running)
{
    if (running) {
        // A second start keeps the running process and only writes the pid file again.
        if (m_rsyslogd < 0) {
            m_rsyslogd = StartRsyslogdStandIn({"-f", RsyslogConfPath(root()), "-i", RsyslogPidPath(root())});
        }
        WriteFile(RsyslogPidPath(root()), std::to_string(m_rsyslogd) + "\n");
    } else {
        (void) EndProcess(m_rsyslogd);
        m_rsyslogd = -1;
        (void) unlink(RsyslogPidPath(root()).c_str());
    }
}

void BoardTree::KillRsyslogd()
{
    (void) EndProcess(m_rsyslogd, SIGKILL);
    // With -1 here, a later SetRsyslogRunning(true) starts a new process and overwrites the stale
    // pid file.
    m_rsyslogd = -1;
}

}  // namespace korvane_test
