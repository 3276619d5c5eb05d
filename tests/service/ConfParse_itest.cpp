#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ConfParse.h"
#include "DebugLog.h"
#include "Command.h"
#include "Process.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

// The default rule file of the device, with its paths under `root`.
std::string DefaultRules(const std::string& root)
{
    return "# rsyslog rules of the device\n"
           "$outchannel syslog," + root + "/log/syslog,10485760,/bin/true syslog\n"
           "$outchannel kernlog," + root + "/log/kern.log,1048576,/bin/true kern\n"
           "$outchannel userlog," + root + "/log/user.log,1048576,/bin/true user\n"
           "$outchannel currentlog," + root + "/log/current.log,1048576,/bin/true current\n"
           "\n"
           "*.*\t:omfile:$syslog;TalvexTemplate\n"
           "kern.*;user.none\t:omfile:$kernlog\n"
           "user.!notice\t:omfile:$userlog;TalvexTemplate\n"
           "*.=debug\t:omfile:$currentlog\n";
}

struct Validation {
    int status = -1;
    std::vector<std::string> errors;  // lines not about the board's own imwcn input
    std::string output;
};

// Runs the real rsyslogd's config check on `main`. rsyslogd gets its own pid
// file; the main file gives it its own work directory and loads no input
// that could open the host's /dev/log.
Validation CheckConfig(const std::string& root, const std::string& main, bool has_wcn)
{
    Validation v;
    std::string cmd = std::string(kRsyslogd) + " -N1 -f " + ShellQuote(main) + " -i " +
                      ShellQuote(root + "/rsyslogd.pid") + " 2>&1";
    korvane_test::CommandResult r = korvane_test::RunCommand(cmd);
    v.output = r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        line += "\n";
        if (line.find("config validation run") != std::string::npos ||
            line.find("End of config validation run") != std::string::npos) {
            continue;
        }
        // The board's WCN input module does not exist on a host: rsyslogd
        // names it, and then refuses the block's one parameter.
        if (line.find("'imwcn'") != std::string::npos ||
            (has_wcn && line.find("parameter 'logpath' not known") != std::string::npos)) {
            continue;
        }
        v.errors.push_back(line);
    }
    v.status = r.status;
    return v;
}

line_t Rule(LOG_TYPE_LIST type, const char* fac, const char* pri)
{
    line_t line;
    line.log_type = type;
    pri_and_fac_t pf;
    pf.fac = fac;
    pf.pri = pri;
    line.pf.push_back(pf);
    return line;
}

}  // namespace

TEST(ConfParseRsyslog, RsyslogdAcceptsEveryFileTheWriterProduces)
{
    if (access(kRsyslogd, X_OK) != 0) {
        GTEST_SKIP() << kRsyslogd << " is not installed";
    }
    TempDir root;
    korvane_test::MakeDirs(root.at("work"));
    korvane_test::MakeDirs(root.at("log"));
    const std::string main = root.at("rsyslog.conf");
    const std::string rules = root.at("rsyslog.d/talvex-rsyslog-default.conf");
    WriteFile(main,
              "global(workDirectory=\"" + root.at("work") + "\")\n"
              "$template TalvexTemplate,\"%TIMESTAMP% %HOSTNAME% %syslogtag%%msg%\\n\"\n"
              "$IncludeConfig " + root.at("rsyslog.d/") + "*.conf\n");

    // The unchanged file first: if rsyslogd refuses that, the fixture is wrong.
    WriteFile(rules, DefaultRules(root.path()));
    Validation base = CheckConfig(root.path(), main, false);
    ASSERT_TRUE(base.errors.empty() && base.status == 0) << base.output;

    struct Step {
        const char* name;
        std::function<int(ConfParse&)> change;
    };
    std::string wcn = "imwcn", key = "logpath", newdir = root.at("log2/");
    std::vector<Step> steps = {
        {"rewrite unchanged", [](ConfParse& c) { return c.WriteConf(); }},
        {"remove the kernel rule",
         [](ConfParse& c) {
             c.GetConf(KERN_LOG).change_flag = LOG_DEL;
             return c.WriteConf();
         }},
        {"add the kernel rule",
         [](ConfParse& c) {
             return c.AddConf(Rule(KERN_LOG, "kern", "*")) == 0 ? c.WriteConf() : -1;
         }},
        {"add the user rule",
         [](ConfParse& c) { return c.AddConf(Rule(USER_LOG, "user", "*")) == 0 ? c.WriteConf() : -1; }},
        {"regenerate the \"!\" rule",
         [](ConfParse& c) {
             c.GetConf(USER_LOG).change_flag = LOG_CAHNGED;
             return c.WriteConf();
         }},
        {"regenerate the \"=\" rule",
         [](ConfParse& c) {
             c.GetConf(CURRENT_LOG).change_flag = LOG_CAHNGED;
             return c.WriteConf();
         }},
        {"channel size",
         [](ConfParse& c) { return c.setChannelParam(KERN_LOG, 20 * 1048576) == 0 ? c.WriteConf() : -1; }},
        {"channel path",
         [&root](ConfParse& c) {
             for (outchannel_t& ch : c.m_outchannel) {
                 ch.path = root.at("log2/") + ch.path.substr(ch.path.rfind('/') + 1);
                 ch.change_flag = LOG_CAHNGED;
             }
             return c.WriteConf();
         }},
        {"add the WCN input",
         [](ConfParse& c) {
             input_t in;
             in.type = "imwcn";
             in.keymap["logpath"] = "/mnt/data/log/";
             return c.AddInputConf(&in);
         }},
        {"move the WCN input", [&](ConfParse& c) { return c.SetInputValue(&wcn, &key, &newdir); }},
        {"remove the WCN input", [&](ConfParse& c) { return c.DelInputConf(&wcn); }},
    };
    // Every level the service writes, on the system-log rule.
    for (const char* pri : {"none", "emerg", "err", "warning", "notice", "info", "debug", "*"}) {
        steps.push_back({pri, [pri](ConfParse& c) {
                             line_t& r = c.GetConf(SYS_LOG);
                             r.pf[0].pri = pri;
                             r.change_flag = LOG_CAHNGED;
                             return c.WriteConf();
                         }});
    }

    for (const Step& step : steps) {
        ConfParse conf;
        ASSERT_EQ(conf.ReadConf(rules.c_str()), 0) << step.name;
        ASSERT_EQ(step.change(conf), 0) << step.name;
        std::string text = ReadFile(rules);
        Validation v = CheckConfig(root.path(), main, text.find("imwcn") != std::string::npos);
        EXPECT_TRUE(v.errors.empty()) << step.name << "\n--- file:\n" << text << "--- rsyslogd:\n" << v.output;
        if (text.find("imwcn") == std::string::npos) {
            EXPECT_EQ(v.status, 0) << step.name << "\n" << v.output;
        }
    }
    EXPECT_FALSE(korvane_test::FileExists(root.at("rsyslogd.pid")));
}

// A child rewrites the file through ConfParse in a loop, toggling one rule;
// it is killed at random moments. Whatever the moment, the file must be the
// text before or after one rewrite, whole.
TEST(ConfParseCrash, KilledWriterLeavesOldOrNewFile)
{
    TempDir dir;
    const std::string file = dir.at("talvex-rsyslog-default.conf");
    // Large enough that a kill often lands in the middle of writing it.
    std::string without = DefaultRules(dir.path());
    for (int i = 0; i < 4000; ++i) {
        without += "# filler line " + std::to_string(i) + " that makes the write take a while\n";
    }
    const std::string with = without + "kern.*\t:omfile:$kernlog;TalvexTemplate\n";
    WriteFile(file, without, 0640);

    std::mt19937 rng(4242);
    int saw_without = 0, saw_with = 0;
    const int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // The child reports each finished rewrite with a byte, so the kill
        // comes while it is rewriting, however slow it starts.
        int done[2];
        ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The writer never ends by itself: whatever way this round ends, it goes.
        korvane_test::ChildGuard writer(pid);
        if (pid == 0) {
            (void) close(done[0]);
            (void) fcntl(done[1], F_SETFL, O_NONBLOCK);
            for (;;) {
                ConfParse conf;
                if (conf.ReadConf(file.c_str()) != 0) {
                    _exit(2);
                }
                // The kernel rule of the filler file is the last line when present.
                line_t& last = conf.f_line.back();
                if (last.line_num == static_cast<int>(conf.f_in.size()) - 1 && last.log_type == KERN_LOG &&
                    conf.f_in.back() == "kern.*\t:omfile:$kernlog;TalvexTemplate\n") {
                    last.change_flag = LOG_DEL;
                } else if (conf.AddConf(Rule(KERN_LOG, "kern", "*")) != 0) {
                    _exit(3);
                }
                if (conf.WriteConf() != 0) {
                    _exit(4);
                }
                (void) !write(done[1], "w", 1);
            }
        }
        (void) close(done[1]);
        char byte;
        ASSERT_EQ(read(done[0], &byte, 1), 1) << "the writer never finished a rewrite";
        usleep(rng() % 3000);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        writer.Release();
        (void) close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended otherwise: " << status;

        std::string now = ReadFile(file);
        if (now == without) {
            ++saw_without;
        } else if (now == with) {
            ++saw_with;
        } else {
            FAIL() << "round " << round << ": the file is neither text (" << now.size() << " bytes)";
        }
        // A killed writer may leave its temporary file; the file itself is whole.
        DIR* d = opendir(dir.path().c_str());
        ASSERT_NE(d, nullptr);
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind("talvex-rsyslog-default.conf.", 0) == 0) {
                (void) unlink(dir.at(name).c_str());
            }
        }
        closedir(d);
    }
    // Both texts were seen: the kills did land around real rewrites.
    EXPECT_GT(saw_without, 0);
    EXPECT_GT(saw_with, 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
