// Every file LogrotateParse writes must be read by the real logrotate without
// an error; the only one tolerated is about "encryted", an option of the
// board's own logrotate.
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "LogrotateParse.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

bool HaveLogrotate()
{
    return RunShell("command -v logrotate >/dev/null 2>&1") == 0;
}

// Runs "logrotate -d" on `file` with a state file of its own and returns the
// lines that report an error, other than those about "encryted". A failed
// run with no such line is reported too.
std::vector<std::string> LogrotateErrors(const TempDir& dir, const std::string& file)
{
    // The output and the state file both lie in the test's own directory, so a run does not touch
    // the state of the host's logrotate.
    const std::string out = dir.at("logrotate.out");
    // With -d logrotate reads the configuration and reports on it but rotates nothing. Stderr is
    // joined to the output after the redirection, so that its messages land in the file too.
    int status = RunShell("logrotate -d -s " + ShellQuote(dir.at("logrotate.state")) + " " + ShellQuote(file) +
                          " >" + ShellQuote(out) + " 2>&1");
    std::vector<std::string> errors;
    std::istringstream lines(ReadFile(out));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("error") != std::string::npos &&
            line.find("unknown option 'encryted' -- ignoring line") == std::string::npos) {
            errors.push_back(line);
        }
    }
    // The whole output goes into the fault, as no single line of it explains the status.
    if (status != 0 && errors.empty()) {
        errors.push_back("logrotate exited with " + std::to_string(status) + ":\n" + ReadFile(out));
    }
    return errors;
}

// One change to the model. The name labels a failure, and the change returns 0 on success.
struct Step {
    const char* name;
    std::function<int(LogrotateParse&)> change;
};

// Applies the steps one after the other to the model of `file`; after each,
// the change must succeed and logrotate must accept the file it left.
void RunSteps(const TempDir& dir, const std::string& file, const std::vector<Step>& steps)
{
    // One model serves all the steps, so each works on what the earlier ones left in memory and in
    // the file. Their order matters.
    LogrotateParse model;
    ASSERT_EQ(model.LogrotateRead(file.c_str()), 0);
    // Checked before any change, so that an error seen later comes from a step and not from the
    // starting text.
    ASSERT_EQ(LogrotateErrors(dir, file), std::vector<std::string>{}) << "the fixture itself";
    for (const Step& s : steps) {
        // EXPECT lets the later steps run after a failure. They then start from whatever state the
        // failed one left.
        EXPECT_EQ(s.change(model), 0) << s.name;
        EXPECT_EQ(LogrotateErrors(dir, file), std::vector<std::string>{})
            << s.name << ", file:\n" << ReadFile(file);
    }
}

// Returns the change instead of making it, so that RunSteps can run logrotate between the steps.
// The path is captured by value and is const within the lambda; the local copy gives the call a
// string it may modify.
std::function<int(LogrotateParse&)> Set(const std::string& path, PARAM_TYPE_LIST type, int num)
{
    return [=](LogrotateParse& m) {
        std::string p = path;
        return m.SetLogrotateStatus(&p, type, num);
    };
}

std::function<int(LogrotateParse&)> Del(const std::string& path)
{
    return [=](LogrotateParse& m) {
        std::string p = path;
        return m.DelLogrotateConf(&p);
    };
}

// Hands over the captured strings themselves, without the local copies that Set and Del make.
std::function<int(LogrotateParse&)> Copy(const std::string& from, const std::string& to)
{
    return [=](LogrotateParse& m) { return m.CopyConf(&from, &to); };
}

}  // namespace

TEST(LogrotateParseReal, SingleLogFilesStayValid)
{
    if (!HaveLogrotate()) {
        GTEST_SKIP() << "logrotate is not installed";
    }
    TempDir dir;
    const std::string log = dir.at("mnt/data/log/");
    const std::string media = dir.at("mnt/media/log/");
    // The logs exist, though empty, because logrotate reports a missing log as an error unless its
    // block says missingok.
    for (const char* name : {"kern.log", "user.log", "syslog", "current.log", "wcn.log"}) {
        WriteFile(log + name, "");
        WriteFile(media + name, "");
    }
    const std::string file = dir.at("mnt/data/logrotate.d/syslog.logrotate");
    // kern.log and user.log share the first block and syslog has one alone, so the steps can
    // change one log of a shared block as well as a whole block.
    WriteFile(file, "# rotation of the single AP logs\n" + log + "kern.log\n" + log +
                        "user.log\n{\n    size 10M\n    rotate 5\n    compress\n    encryted\n}\n\n" + log +
                        "syslog\n{\n    size 10M\n    rotate 5\n    nocompress\n    missingok\n}\n");

    // Declared outside the step list because the step that adds it passes its address, which must
    // stay valid while RunSteps runs.
    param_t wcn;
    wcn.path = log + "wcn.log";
    wcn.param = {"    size 5M", "    rotate 2"};
    // Several steps build on earlier ones. current.log gets a size, then loses this only
    // parameter, and the next step changes syslog beside the emptied block. Later, wcn.log is
    // added and the media kern.log copied, so that the deletions near the end have them to remove.
    RunSteps(dir, file,
             {
                 {"rotate of a log sharing its block", Set(log + "kern.log", ROTATE, 7)},
                 {"compress off", Set(log + "user.log", COMPRESS, 0)},
                 {"compress on", Set(log + "user.log", COMPRESS, 1)},
                 {"size", Set(log + "syslog", SIZE, 2047)},
                 {"rotation off", Set(log + "syslog", ROTATE, -1)},
                 {"compress line removed", Set(log + "syslog", COMPRESS, -1)},
                 {"encryption off", Set(log + "kern.log", ENCRYTED, -1)},
                 {"encryption on", Set(log + "syslog", ENCRYTED, 1)},
                 {"a log without entry", Set(log + "current.log", SIZE, 30)},
                 {"a log without entry, rotation off", Set(media + "syslog", ROTATE, -1)},
                 {"the last parameter removed", Set(log + "current.log", SIZE, -1)},
                 {"a later change beside the empty block", Set(log + "syslog", ROTATE, 4)},
                 {"copy to the new log directory", Copy(log + "kern.log", media + "kern.log")},
                 {"added block", [&](LogrotateParse& m) { return m.AddLogrotateConf(&wcn); }},
                 {"deleted entry", Del(log + "user.log")},
                 {"deleted the rest",
                  [&](LogrotateParse& m) {
                      // Five deletions make one step: when each returns 0 the sum is 0, which
                      // RunSteps takes as success. user.log is not among them, as the step before
                      // has removed it.
                      int sum = 0;
                      for (const char* p : {"kern.log", "syslog", "current.log", "wcn.log"}) {
                          std::string path = log + p;
                          sum += m.DelLogrotateConf(&path);
                      }
                      std::string path = media + "kern.log";
                      return sum + m.DelLogrotateConf(&path);
                  }},
                 {"first block of an empty file", Set(log + "kern.log", ROTATE, 3)},
             });
    // The leading comment line outlives the deletion of every block, and the new block holds
    // rotate 3 alone, with nothing left of the old size or compress. The media syslog was never
    // deleted, so its absence shows that switching off the rotation of a log without an entry
    // leaves no entry behind.
    EXPECT_EQ(ReadFile(file), "# rotation of the single AP logs\n\n" + log + "kern.log\n{\n    rotate 3\n}\n");
}

TEST(LogrotateParseReal, LogDirectoriesStayValid)
{
    if (!HaveLogrotate()) {
        GTEST_SKIP() << "logrotate is not installed";
    }
    TempDir dir;
    const std::string log = dir.at("mnt/data/log/");
    const std::string media = dir.at("mnt/media/log/");
    // The entries here are directories, named with their closing slash. Both exist beforehand, the
    // second as the target of the copy.
    korvane_test::MakeDirs(log);
    korvane_test::MakeDirs(media);
    const std::string file = dir.at("mnt/data/logrotate.d/syslogdir.logrotate");
    WriteFile(file, log + "\n{\n    size 200M\n    rotate 3\n    nocompress\n}\n");
    // The first three steps each change a setting the block already has: size 200M, rotate 3 and
    // nocompress.
    RunSteps(dir, file,
             {
                 {"size", Set(log, SIZE, 100)},
                 {"rotate", Set(log, ROTATE, 9)},
                 {"compress", Set(log, COMPRESS, 1)},
                 {"copy to another directory", Copy(log, media)},
             });
}

TEST(LogrotateParseReal, ForeignSyntaxIsKeptValid)
{
    if (!HaveLogrotate()) {
        GTEST_SKIP() << "logrotate is not installed";
    }
    TempDir dir;
    const std::string log = dir.at("var/log/");
    for (const char* name : {"messages", "daemon.log", "kern.log"}) {
        WriteFile(log + name, "");
    }
    // Logrotate's own layout: a path line that opens its block, tabs, and a
    // script whose command line starts with "/".
    const std::string file = dir.at("etc/logrotate.d/rsyslog");
    // messages has a block of its own that no step touches, while daemon.log and kern.log share
    // the scripted one. The script lines begin with "/" after tabs in one case and spaces in the
    // other, and must not be taken for log paths.
    WriteFile(file, log + "messages {\n\trotate 4\n\tweekly\n\tmissingok\n}\n\n" + log + "daemon.log\n" + log +
                        "kern.log\n{\n\trotate 4\n\tsharedscripts\n\tpostrotate\n"
                        "\t\t/bin/true\n        /bin/true --again\n\tendscript\n}\n");
    RunSteps(dir, file,
             {
                 {"one log of a scripted block", Set(log + "kern.log", ROTATE, 2)},
                 {"the other log", Set(log + "daemon.log", SIZE, 1)},
             });
    // The shared block has become two, each with the full script. kern.log has rotate 2 where the
    // old rotate line stood; daemon.log keeps rotate 4 and gains size 1M at its end. Written lines
    // are indented by four spaces, while untouched ones keep their tabs, and the messages block is
    // unchanged down to the brace on its path line.
    EXPECT_EQ(ReadFile(file), log + "messages {\n\trotate 4\n\tweekly\n\tmissingok\n}\n\n" + log +
                                  "kern.log\n{\n    rotate 2\n\tsharedscripts\n\tpostrotate\n"
                                  "\t\t/bin/true\n        /bin/true --again\n\tendscript\n}\n" +
                                  log + "daemon.log\n{\n\trotate 4\n\tsharedscripts\n\tpostrotate\n"
                                  "\t\t/bin/true\n        /bin/true --again\n\tendscript\n    size 1M\n}\n");
}
