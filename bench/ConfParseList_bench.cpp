// Reading and rewriting the rsyslog configuration set as every command does:
// a board-like set of five files, and the same set whose default rule file
// has grown to 100,000 lines.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ConfParseList.h"
#include "DebugLog.h"
#include "FileWriter.h"

namespace {

// A device root under /tmp holding the set; KORVANE_ROOT points at it while
// the object lives.
class BenchRoot {
public:
    explicit BenchRoot(int extra_rule_lines)
    {
        // Measured without diagnostics: at the Debug level every model is
        // printed to syslog line by line, and the host's syslog is not ours.
        DebugLog::setLogLevel(MMI_LOG_NONE);
        char tmpl[] = "/tmp/kv-bench-XXXXXX";
        m_root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp/kv-bench";
        setenv("KORVANE_ROOT", m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/etc");
        std::filesystem::create_directories(m_root + "/mnt/data/rsyslog.d");
        std::filesystem::create_directories(m_root + "/mnt/data/log");
        const std::string log = m_root + "/mnt/data/log/";
        Write("/etc/rsyslog.conf",
              "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
              "module(load=\"imklog\")\n"
              "$template TalvexTemplate,\"%TIMESTAMP% %HOSTNAME% %syslogtag%%msg%\\n\"\n"
              "$IncludeConfig " + m_root + "/mnt/data/rsyslog.d/*.conf\n");
        std::string def = "# factory rules\n";
        for (const char* name : {"syslog", "kernlog", "userlog", "currentlog"}) {
            std::string file = std::string(name) == "syslog" ? "syslog"
                               : std::string(name) == "kernlog" ? "kern.log"
                               : std::string(name) == "userlog" ? "user.log" : "current.log";
            def += "$outchannel " + std::string(name) + "," + log + file +
                   ",10485760,/usr/bin/rsyslog-script/rotate.sh\n";
        }
        def += "*.*;kern.none\t:omfile:$syslog;TalvexTemplate\n"
               "kern.*\t:omfile:$kernlog;TalvexTemplate\n"
               "user.*\t:omfile:$userlog;TalvexTemplate\n"
               "*.*\t:omfile:$currentlog;TalvexTemplate\n"
               "input(type=\"imwcn\"\n\tlogpath=\"" + log + "\")\n";
        for (int i = 0; i < extra_rule_lines; ++i) {
            def += (i % 3 == 0) ? "# comment line " + std::to_string(i) + "\n"
                   : (i % 3 == 1) ? "local" + std::to_string(i % 8) + ".info\t" + log + "local.log\n"
                                  : "mail,news.=debug\t-/var/log/mail." + std::to_string(i) + "\n";
        }
        Write("/mnt/data/rsyslog.d/talvex-rsyslog-default.conf", def);
        Write("/mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf", "# encrypted logging\n*.*\t:omfile:$syslog\n");
        Write("/mnt/data/rsyslog.d/extra.conf", "daemon.*\t/var/log/daemon.log\nauth,authpriv.*\t/var/log/auth.log\n");
        Write("/mnt/data/rsyslog.d/korvane.ini", "[Log]\nsyslog_status = 1\nLAST_LOG_STATUE = 1\n");
    }
    ~BenchRoot()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        unsetenv("KORVANE_ROOT");
    }
    std::string Main() const { return m_root + "/etc/rsyslog.conf"; }

private:
    void Write(const std::string& rel, const std::string& text) { (void) WriteFileAtomic(m_root + rel, text); }
    std::string m_root;
};

void ReadSet(benchmark::State& state)
{
    BenchRoot root(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ConfParseList set;
        set.CreatFileList(root.Main().c_str());
        std::string status, path;
        set.GetLogStatus(KERN_LOG, &status, &path);
        benchmark::DoNotOptimize(status);
    }
}

// Read the set, change one level, rewrite the rule file, read the set again:
// one "set ap kernlog level" command.
void SetLevel(benchmark::State& state)
{
    BenchRoot root(static_cast<int>(state.range(0)));
    int level = 0;
    for (auto _ : state) {
        ConfParseList set;
        set.CreatFileList(root.Main().c_str());
        if (set.SetLogStatus(KERN_LOG, SET_LEVEL, level) != 0) {
            state.SkipWithError("SetLogStatus failed");
            break;
        }
        level = (level + 1) % 8;
    }
}

}  // namespace

BENCHMARK(ReadSet)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SetLevel)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
