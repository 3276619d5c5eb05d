// The plan of a command on a sandbox board (korvanectl --dry-run): for a
// table of commands the exact programs and files it names, nothing of the
// board changed by making it (bytes and times of every file and directory),
// and the command then run for real makes exactly the planned files and
// gets the planned reply.

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "SandboxBoard.h"
#include "FileTree.h"

using korvane_test::BinDir;
using korvane_test::CommandResult;
using korvane_test::SandboxBoard;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// What rsyslogd and the service write on their own while a test runs (the
// logs, the audit log, rsyslogd's work and pid files, the service's run
// files): left out of the comparisons.
bool Churning(const std::string& rel)
{
    static const std::string kDirs[] = {"mnt/data/log", "var", "run", "dev", "proc",
                                        "mnt/data/rsyslog-spool"};
    for (const std::string& d : kDirs) {
        if (rel == d || rel.compare(0, d.size() + 1, d + "/") == 0) {
            return true;
        }
    }
    return false;
}

// Every entry under `root` but the churning ones: its kind, mode, bytes
// and modification time, to the nanosecond.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> shot;
    for (const auto& e : korvane_test::FileTree(root)) {
        if (Churning(e.first)) {
            continue;
        }
        struct stat st;
        std::string stamp;
        if (lstat((root + "/" + e.first).c_str(), &st) == 0) {
            stamp = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
        }
        shot[e.first] = stamp + e.second;
    }
    return shot;
}

// What the programs a command runs write themselves (the syslog script's
// run-time entry, rsyslogd's logs in a log directory moved to the media
// partition): theirs, not the command's, and so in no plan.
bool WrittenByPrograms(const std::string& rel)
{
    return rel == "mnt/data/korvane-service.ini" || rel.compare(0, 10, "mnt/media/") == 0;
}

// The regular files' bytes, by path under the root.
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : korvane_test::FileTree(root)) {
        if (!Churning(e.first) && !WrittenByPrograms(e.first) && e.second.compare(0, 5, "file ") == 0) {
            files[e.first] = ReadFile(root + "/" + e.first);
        }
    }
    return files;
}

// `bytes` with the unified diff applied by patch(1): the file as the plan
// says it would be.
std::string Patched(const std::string& bytes, const std::string& diff)
{
    TempDir dir;
    WriteFile(dir.at("old"), bytes);
    WriteFile(dir.at("diff"), diff);
    CommandResult r = RunCommand("patch -s -f -o " + ShellQuote(dir.at("new")) + " " + ShellQuote(dir.at("old")) +
                                 " < " + ShellQuote(dir.at("diff")) + " 2>&1");
    return r.status == 0 ? ReadFile(dir.at("new")) : "<patch failed: " + r.out + ">";
}

nlohmann::json Plan(const SandboxBoard& board, const std::string& words)
{
    CommandResult r = RunCommand("KORVANE_ROOT=" + ShellQuote(board.root()) + " " +
                                 ShellQuote(BinDir() + "/korvanectl") + " --timeout 60 --json --dry-run " + words);
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.out;
    return j;
}

struct Case {
    const char* words;             // korvanectl's words
    const char* before;            // a command run for real first, or ""
    std::vector<std::string> run;  // the programs, @ROOT@ for the board's root
    std::set<std::string> files;   // the files that would change, under the root
};

const std::vector<Case> kCases = {
    {
        "set ap kernlog rotate 7",
        "",
        {},
        {"mnt/data/logrotate.d/syslog.logrotate"},
    },
    {
        "set ap kernlog level 3",
        "",
        {"'@ROOT@/etc/init.d/rsyslogsetup' start", "'@ROOT@/etc/init.d/syslog' restart"},
        {"mnt/data/rsyslog.d/talvex-rsyslog-default.conf"},
    },
    {
        "set ap logdir path @ROOT@/mnt/media",
        "",
        {"'@ROOT@/etc/init.d/rsyslogsetup' start", "'@ROOT@/etc/init.d/syslog' restart"},
        {
            "mnt/data/logrotate.d/syslog.logrotate",
            "mnt/data/logrotate.d/syslogdir.logrotate",
            "mnt/data/rsyslog.d/talvex-rsyslog-default.conf",
        },
    },
    {
        "set ap gcry enable",
        "",
        {"'@ROOT@/etc/init.d/rsyslogsetup' start", "'@ROOT@/etc/init.d/syslog' restart"},
        {
            "mnt/data/rsyslog.d/korvane.ini",
            "mnt/data/rsyslog.d/talvex-rsyslog-default.conf",
            "mnt/data/rsyslog.d/talvex-rsyslog-default.gcrykept",
            "mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf",
            "mnt/userdata/data/keyfile",
        },
    },
    {
        "set default",
        "set ap userlog logmaxsize 3",
        {"'@ROOT@/etc/init.d/rsyslogsetup' start", "'@ROOT@/etc/init.d/syslog' restart"},
        {"mnt/data/logrotate.d/syslog.logrotate", "mnt/data/rsyslog.d/talvex-rsyslog-default.conf"},
    },
    {
        "set ap forward tcp 127.0.0.1 9",
        "",
        {
            "'rsyslogd' -N1 -f '@ROOT@/mnt/data/rsyslog-spool/korvane-forward.check' >/dev/null 2>&1",
            "'@ROOT@/etc/init.d/rsyslogsetup' start",
            "'@ROOT@/etc/init.d/syslog' restart",
        },
        {"mnt/data/rsyslog.d/korvane-forward.conf"},
    },
};

TEST(DryRun, PlansExactlyWhatTheCommandDoesAndChangesNothing)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    board.SaveDataFiles();
    for (const Case& c : kCases) {
        const std::string words = board.Sub(c.words);
        SCOPED_TRACE(words);
        if (c.before[0] != '\0') {
            ASSERT_EQ(board.Ask(c.before), "success");
        }
        const std::map<std::string, std::string> before = Snapshot(board.root());
        const std::map<std::string, std::string> bytes_before = Contents(board.root());

        nlohmann::json plan = Plan(board, words);
        if (!plan.is_object()) {
            continue;
        }
        EXPECT_TRUE(Snapshot(board.root()) == before) << "the plan changed the board";
        std::vector<std::string> run;
        for (const std::string& r : c.run) {
            run.push_back(board.Sub(r));
        }
        EXPECT_EQ(plan["run"].get<std::vector<std::string>>(), run);
        std::set<std::string> planned;
        for (const auto& f : plan["files"]) {
            planned.insert(f["path"].get<std::string>().substr(board.root().size() + 1));
        }
        EXPECT_EQ(planned, c.files);

        // For real now: the same reply, and exactly the planned files, as
        // the diffs give them.
        EXPECT_EQ(board.Ask(words), plan["reply"].get<std::string>());
        const std::map<std::string, std::string> after = Contents(board.root());
        std::set<std::string> changed;
        for (const auto& f : after) {
            auto old = bytes_before.find(f.first);
            if (old == bytes_before.end() || old->second != f.second) {
                changed.insert(f.first);
            }
        }
        for (const auto& f : bytes_before) {
            if (after.count(f.first) == 0) {
                changed.insert(f.first);
            }
        }
        EXPECT_EQ(changed, planned) << "the command changed other files than it planned";
        for (const auto& f : plan["files"]) {
            const std::string rel = f["path"].get<std::string>().substr(board.root().size() + 1);
            const std::string diff = f["diff"].get<std::string>();
            if (rel == "mnt/userdata/data/keyfile") {
                EXPECT_EQ(diff.find(after.count(rel) ? after.at(rel) : "<none>"), std::string::npos)
                    << "the plan shows the key";
                continue;
            }
            const bool removed = diff.find("\n+++ /dev/null\n") != std::string::npos;
            EXPECT_EQ(after.count(rel) == 0, removed) << rel;
            if (!removed) {
                auto old = bytes_before.find(rel);
                EXPECT_EQ(Patched(old == bytes_before.end() ? "" : old->second, diff), after.at(rel)) << rel;
            }
        }
        // The next case starts from the board as it was, rsyslogd on its
        // files again.
        board.RestoreDataFiles();
        ASSERT_EQ(korvane_test::RunShell("KORVANE_ROOT=" + ShellQuote(board.root()) + " " +
                                         ShellQuote(board.at("etc/init.d/syslog")) + " restart >/dev/null 2>&1"),
                  0);
    }
}

// The text form of one plan, exactly; long work lists what it would touch
// and runs nothing; a query under --dry-run answers as itself.
TEST(DryRun, TextFormListedLongWorkAndQueries)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    auto dry = [&](const std::string& words) {
        return RunCommand("KORVANE_ROOT=" + ShellQuote(board.root()) + " " + ShellQuote(BinDir() + "/korvanectl") +
                          " --timeout 60 --dry-run " + words);
    };
    CommandResult level = dry("set ap kernlog level 3");
    EXPECT_EQ(level.status, 0);
    EXPECT_EQ(level.out, board.Sub("files:\n"
                                   "--- @ROOT@/mnt/data/rsyslog.d/talvex-rsyslog-default.conf\n"
                                   "+++ @ROOT@/mnt/data/rsyslog.d/talvex-rsyslog-default.conf\n"
                                   "@@ -6,6 +6,6 @@\n"
                                   " $outchannel userlog,@ROOT@/mnt/data/log/user.log,10485760,"
                                   "@ROOT@/usr/bin/rsyslog-script/logrotate.sh\n"
                                   " $outchannel currentlog,@ROOT@/mnt/data/log/current.log,10485760,"
                                   "@ROOT@/usr/bin/rsyslog-script/logrotate.sh\n"
                                   " *.*\t:omfile:$syslog;TalvexTemplate\n"
                                   "-kern.*\t:omfile:$kernlog;TalvexTemplate\n"
                                   "+kern.warning\t:omfile:$kernlog;TalvexTemplate\n"
                                   " user.*\t:omfile:$userlog;TalvexTemplate\n"
                                   " *.*\t:omfile:$currentlog;TalvexTemplate\n"
                                   "run:\n"
                                   "'@ROOT@/etc/init.d/rsyslogsetup' start\n"
                                   "'@ROOT@/etc/init.d/syslog' restart\n"
                                   "reply:\n"
                                   "success"));
    // A refused setting plans nothing and exits as the refusal would.
    CommandResult refused = dry("set ap kernlog logmaxsize 4096");
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(refused.out, "files: none\nrun: none\nreply:\nsend cmd error\n");

    WriteFile(board.at("mnt/data/log/kern.log.1"), std::string(1000, 'k'));
    WriteFile(board.at("mnt/data/log/other.txt"), "not an AP log");
    const std::map<std::string, std::string> before = Snapshot(board.root());
    CommandResult del = dry("delete ap all");
    EXPECT_EQ(del.status, 0);
    EXPECT_NE(del.out.find(board.Sub("remove @ROOT@/mnt/data/log/kern.log.1 (1000 bytes)\n")), std::string::npos)
        << del.out;
    EXPECT_EQ(del.out.find("other.txt"), std::string::npos) << "a delete of the AP logs lists another file";
    EXPECT_NE(del.out.find(board.Sub("run:\nrm -f '@ROOT@/mnt/data/log/'syslog*\n")), std::string::npos) << del.out;
    EXPECT_TRUE(korvane_test::FileExists(board.at("mnt/data/log/kern.log.1")));
    EXPECT_TRUE(Snapshot(board.root()) == before) << "the plan of a delete changed the board";

    EXPECT_EQ(dry("query ap kernlog").out, board.Ask("query ap kernlog"));
    // A text that is no command answers as itself too, at once.
    CommandResult unknown = dry("set");
    EXPECT_EQ(unknown.status, 5);
    EXPECT_EQ(unknown.out, board.Ask("set"));
}

}  // namespace
