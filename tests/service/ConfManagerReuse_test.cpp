// A query's configuration reading is kept for the next command only while
// every file it was read from is as it was: each way a file can change must
// make the next command read afresh and see the change.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BoardTree.h"
#include "CacheKnobs.h"
#include "CmdInvoker.h"
#include "ConfManager.h"
#include "ExeManager.h"
#include "OpenWatch.h"
#include "TestSupport.h"

using korvane_test::BoardTree;
using korvane_test::ReadFile;
using korvane_test::WriteFile;

namespace {

class ConfManagerReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConfManager::FreeInstance();
        // The board was laid out a moment ago; the tests wait out the clock
        // tick themselves (Tick) instead of two seconds.
        korvane_test::SetSettleTime(0);
    }
    void TearDown() override
    {
        ConfManager::FreeInstance();
        ExeManager::FreeInstance();
        korvane_test::SetSettleTime(2000);
        korvane_test::SetReuse(true);
    }

    // One query command as the invoker runs it: a reading taken or handed
    // on, the reply, the end of the command.
    std::string Query(LOG_TYPE_LIST type, bool changed_nothing = true)
    {
        std::string rsp;
        ConfManager::GetInstance()->GetLogStatus(type, &rsp);
        ConfManager::EndCommand(changed_nothing);
        ExeManager::FreeInstance();
        return rsp;
    }
    // Lets the file system's clock move on, so that a change made now gets
    // a time stamp of its own.
    static void Tick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

    BoardTree board;
    const std::string L = board.LogDir();
};

// Overwrites bytes in place and puts the modification time back: only the
// status change time tells.
void PatchInPlace(const std::string& path, const std::string& from, const std::string& to)
{
    ASSERT_EQ(from.size(), to.size());
    std::string text = ReadFile(path);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, to.data(), to.size(), static_cast<off_t>(at)), static_cast<ssize_t>(to.size()));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
}

}  // namespace

TEST_F(ConfManagerReuseTest, EveryKindOfChangeIsReadAfresh)
{
    const std::string kern = "Status:enable\nPath:" + L + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n";
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::string want;  // the kernel log's status after the change
    };
    const std::string rules = BoardTree::DefaultRules(L);
    const std::string main_conf = ReadFile(board.at("etc/rsyslog.conf"));
    const std::string rotation = ReadFile(board.Logrotate());
    std::string err_rules = rules;
    err_rules.replace(err_rules.find("kern.*"), 6, "kern.err");
    const Case kCases[] = {
        {"logrotate file replaced", [&] { WriteFile(board.Logrotate(), ReadFile(board.Logrotate()) + "\n"); }, kern},
        {"logrotate value patched in place, same size and time",
         [&] { PatchInPlace(board.Logrotate(), "kern.log\n{\n    size 10M\n    rotate 5", "kern.log\n{\n    size 10M\n    rotate 6"); },
         "Status:enable\nPath:" + L + "\nlevel:7\nsize:10\nrotate:6\ncompress:1\n"},
        {"rule file replaced", [&] { WriteFile(board.DefaultRuleFile(), err_rules); },
         "Status:enable\nPath:" + L + "\nlevel:2\nsize:10\nrotate:5\ncompress:1\n"},
        {"rule file added to the include directory",
         [&] { WriteFile(board.at("mnt/data/rsyslog.d/extra.conf"), "# nothing\n"); }, kern},
        {"main file gone", [&] { ASSERT_EQ(unlink(board.at("etc/rsyslog.conf").c_str()), 0); },
         "Status:disable\nPath:  \n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.change);
        ConfManager::FreeInstance();
        ASSERT_EQ(Query(KERN_LOG), kern);
        unsigned long readings = korvane_test::ReadingCount();
        ASSERT_EQ(Query(KERN_LOG), kern);
        EXPECT_EQ(korvane_test::ReadingCount(), readings) << "unchanged files are not read again";

        Tick();
        c.apply();
        EXPECT_EQ(Query(KERN_LOG), c.want);
        EXPECT_EQ(korvane_test::ReadingCount(), readings + 1) << "a changed file is read again";

        // Back to the board's files for the next case.
        Tick();
        WriteFile(board.DefaultRuleFile(), rules);
        WriteFile(board.Logrotate(), rotation);
        (void) unlink(board.at("mnt/data/rsyslog.d/extra.conf").c_str());
        WriteFile(board.at("etc/rsyslog.conf"), main_conf);
    }
}

TEST_F(ConfManagerReuseTest, OnlyASettledQueryReadingIsKept)
{
    // How many times the files are read by one more query command.
    auto readings_of = [](const std::function<void()>& command) {
        unsigned long before = korvane_test::ReadingCount();
        command();
        return korvane_test::ReadingCount() - before;
    };
    auto query = [&] { (void) Query(KERN_LOG); };
    EXPECT_EQ(readings_of(query), 1u);
    EXPECT_EQ(readings_of(query), 0u);

    // A command that may have changed its reading takes the kept one but
    // hands nothing on.
    EXPECT_EQ(readings_of([&] { (void) Query(KERN_LOG, false); }), 0u);
    EXPECT_EQ(readings_of(query), 1u);

    // Files changed within the settle time before the reading: the change
    // could share the reading's clock tick, so the reading is not kept.
    korvane_test::SetSettleTime(2000);
    WriteFile(board.Logrotate(), ReadFile(board.Logrotate()));
    EXPECT_EQ(readings_of(query), 1u);
    EXPECT_EQ(readings_of(query), 1u);

    // Switched off, every command reads.
    korvane_test::SetSettleTime(0);
    korvane_test::SetReuse(false);
    Tick();
    EXPECT_EQ(readings_of(query), 1u);
    EXPECT_EQ(readings_of(query), 1u);
}

// A kept reading whose logrotate file changed reads that file again and
// keeps the rule set's models; a change of the rule set reads everything.
// A logrotate file changed within the settle time before it was read is
// read again by every command until it has settled, so a change that shared
// its reading's clock tick is still seen.
TEST_F(ConfManagerReuseTest, OnlyTheChangedLogrotateFileIsReadAgain)
{
    const std::string rotate = board.Logrotate();
    const std::string dir_rotate = board.DirLogrotate();
    const std::string rotate_name = rotate.substr(rotate.rfind('/') + 1);
    const std::string dir_rotate_name = dir_rotate.substr(dir_rotate.rfind('/') + 1);
    const std::string rules = BoardTree::DefaultRules(L);
    const std::string rotation = ReadFile(rotate);
    const std::string dir_rotation = ReadFile(dir_rotate);
    auto status = [&](int level, int rotate_count) {
        return "Status:enable\nPath:" + L + "\nlevel:" + std::to_string(level) + "\nsize:10\nrotate:" +
               std::to_string(rotate_count) + "\ncompress:1\n";
    };
    std::string err_rules = rules;
    err_rules.replace(err_rules.find("kern.*"), 6, "kern.err");
    std::string rotation6 = rotation;
    const std::string kern5 = "kern.log\n{\n    size 10M\n    rotate 5";
    const std::string kern6 = "kern.log\n{\n    size 10M\n    rotate 6";
    const std::string kern7 = "kern.log\n{\n    size 10M\n    rotate 7";
    rotation6.replace(rotation6.find(kern5), kern5.size(), kern6);
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::string want;
        std::string opened;  // by the query after the change
    };
    const std::string all = "rsyslog.conf x1\n" + rotate_name + " x1\n" + dir_rotate_name +
                            " x1\ntalvex-rsyslog-default.conf x1\n";
    const Case kCases[] = {
        {"logrotate file replaced", [&] { WriteFile(rotate, rotation6); }, status(7, 6), rotate_name + " x1\n"},
        {"directory logrotate file replaced", [&] { WriteFile(dir_rotate, dir_rotation + "\n"); }, status(7, 5),
         dir_rotate_name + " x1\n"},
        {"rule file replaced", [&] { WriteFile(board.DefaultRuleFile(), err_rules); }, status(2, 5), all},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.change);
        ConfManager::FreeInstance();
        ASSERT_EQ(Query(KERN_LOG), status(7, 5));
        Tick();
        c.apply();
        unsigned long readings = korvane_test::ReadingCount();
        korvane_test::OpenWatch opens({board.at("etc"), board.at("mnt/data/rsyslog.d"), board.at("mnt/data/logrotate.d")});
        EXPECT_EQ(Query(KERN_LOG), c.want);
        std::string opened = opens.Opened();
        // The ini of the include directory is no part of the reading.
        size_t ini = opened.find("korvane.ini x1\n");
        if (ini != std::string::npos) {
            opened.erase(ini, 15);
        }
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(korvane_test::ReadingCount(), readings + 1);

        Tick();
        WriteFile(board.DefaultRuleFile(), rules);
        WriteFile(rotate, rotation);
        WriteFile(dir_rotate, dir_rotation);
    }

    // Not settled: read again by each command, and a change in place that
    // keeps its size and modification time is seen.
    // The rule set has settled (written more than the settle time ago), the
    // logrotate file has not.
    korvane_test::SetSettleTime(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ConfManager::FreeInstance();
    ASSERT_EQ(Query(KERN_LOG), status(7, 5));
    WriteFile(rotate, rotation);
    EXPECT_EQ(Query(KERN_LOG), status(7, 5));
    PatchInPlace(rotate, kern5, kern7);
    unsigned long readings = korvane_test::ReadingCount();
    korvane_test::OpenWatch opens({board.at("etc"), board.at("mnt/data/rsyslog.d"), board.at("mnt/data/logrotate.d")});
    EXPECT_EQ(Query(KERN_LOG), status(7, 7));
    EXPECT_EQ(korvane_test::ReadingCount(), readings + 1);
    std::string opened = opens.Opened();
    EXPECT_NE(opened.find(rotate_name + " x1\n"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("talvex-rsyslog-default.conf"), std::string::npos) << opened;
}

TEST_F(ConfManagerReuseTest, AnotherDeviceRootIsReadAfresh)
{
    (void) Query(KERN_LOG);
    BoardTree other;  // points the device root at itself
    EXPECT_EQ(Query(KERN_LOG), "Status:enable\nPath:" + other.LogDir() + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n");
}

// Through the invoker: a setting starts from the kept reading, and the query
// after it sees the setting.
TEST_F(ConfManagerReuseTest, SettingBetweenQueries)
{
    auto run = [](const std::string& request) {
        std::string req = request;
        std::string rsp;
        CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
        return rsp;
    };
    EXPECT_NE(run("korvanectl query ap kernlog").find("rotate:5\n"), std::string::npos);
    unsigned long readings = korvane_test::ReadingCount();
    EXPECT_NE(run("korvanectl query ap kernlog").find("rotate:5\n"), std::string::npos);
    EXPECT_EQ(korvane_test::ReadingCount(), readings);

    (void) run("korvanectl set ap kernlog rotate 7");
    EXPECT_NE(ReadFile(board.Logrotate()).find("kern.log\n{\n    size 10M\n    rotate 7\n"), std::string::npos)
        << ReadFile(board.Logrotate());
    std::string after = run("korvanectl query ap kernlog");
    EXPECT_NE(after.find("rotate:7\n"), std::string::npos) << after;
    EXPECT_EQ(korvane_test::ReadingCount(), readings + 1) << "the setting used the kept reading";
}

// A reading of large files is freed at the end of its command, whatever it
// did, so that an idle service does not sit on its model.
TEST_F(ConfManagerReuseTest, LargeReadingIsNotKept)
{
    std::string bulk;
    while (bulk.size() <= 5 * 1048576) {
        bulk += "# a comment line that the reader keeps as text, nothing else\n";
    }
    WriteFile(board.at("mnt/data/rsyslog.d/bulk.conf"), bulk);
    Tick();
    (void) Query(KERN_LOG);
    unsigned long readings = korvane_test::ReadingCount();
    EXPECT_EQ(Query(KERN_LOG).rfind("Status:enable\n", 0), 0u);
    EXPECT_EQ(korvane_test::ReadingCount(), readings + 1) << "the large reading was kept";

    ASSERT_EQ(unlink(board.at("mnt/data/rsyslog.d/bulk.conf").c_str()), 0);
    Tick();
    (void) Query(KERN_LOG);
    readings = korvane_test::ReadingCount();
    (void) Query(KERN_LOG);
    EXPECT_EQ(korvane_test::ReadingCount(), readings) << "a small reading is still kept";
}

namespace {

// A comment-only rule file of at least `bytes` bytes.
std::string Bulk(size_t bytes)
{
    std::string bulk;
    while (bulk.size() <= bytes) {
        bulk += "# a comment line that the reader keeps as text, nothing else\n";
    }
    return bulk;
}

}  // namespace

// What a reading leaves when it ends: the board's few small files are kept
// and nothing is trimmed (the common query pays nothing); a reading of more
// is handed back to the system whenever it is freed, and a kept one of more
// is watched so an idle service can free it.
TEST_F(ConfManagerReuseTest, LargerReadingsAreTrimmedWhenFreedAndWatchedWhenKept)
{
    const std::string extra = board.at("mnt/data/rsyslog.d/bulk.conf");
    struct Case {
        const char* what;
        size_t bytes;  // of the extra file; 0: none
        bool kept;
        bool watched;
        unsigned long trims_at_end;  // when the command ends
    };
    const Case kCases[] = {
        {"the board's own files", 0, true, false, 0},
        {"a 200 KiB rule file", 200 * 1024, true, true, 0},
        {"a 5 MiB rule file", 5 * 1048576, false, false, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ConfManager::FreeInstance();
        (void) unlink(extra.c_str());
        if (c.bytes > 0) {
            WriteFile(extra, Bulk(c.bytes));
        }
        Tick();
        unsigned long trims = korvane_test::TrimCount();
        EXPECT_EQ(Query(KERN_LOG).rfind("Status:enable\n", 0), 0u);
        EXPECT_EQ(korvane_test::TrimCount(), trims + c.trims_at_end);
        EXPECT_EQ(ConfManager::KeptWatched(), c.watched);
        unsigned long readings = korvane_test::ReadingCount();
        (void) Query(KERN_LOG);
        EXPECT_EQ(korvane_test::ReadingCount(), readings + (c.kept ? 0 : 1));

        // Freeing what is kept hands a larger reading back as well.
        trims = korvane_test::TrimCount();
        ConfManager::FreeInstance();
        EXPECT_EQ(korvane_test::TrimCount(), trims + (c.kept && c.watched ? 1 : 0));
        EXPECT_FALSE(ConfManager::KeptWatched());
    }
    (void) unlink(extra.c_str());
}

// A kept reading whose files are replaced or removed is freed by the idle
// look (DropStaleKept), not held until a next command that may never come;
// one whose files are as read stays kept.
TEST_F(ConfManagerReuseTest, StaleKeptReadingIsFreedWhileIdle)
{
    const std::string extra = board.at("mnt/data/rsyslog.d/bulk.conf");
    const std::string rules = ReadFile(board.DefaultRuleFile());
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const Case kCases[] = {
        {"large file removed", [&] { ASSERT_EQ(unlink(extra.c_str()), 0); }},
        {"large file replaced by a small one", [&] { WriteFile(extra, "# small\n"); }},
        {"default rule file removed", [&] { ASSERT_EQ(unlink(board.DefaultRuleFile().c_str()), 0); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.change);
        ConfManager::FreeInstance();
        WriteFile(board.DefaultRuleFile(), rules);
        WriteFile(extra, Bulk(300 * 1024));
        Tick();
        (void) Query(KERN_LOG);
        ASSERT_TRUE(ConfManager::KeptWatched());
        EXPECT_FALSE(ConfManager::DropStaleKept()) << "the files are as they were read";
        unsigned long readings = korvane_test::ReadingCount();
        (void) Query(KERN_LOG);
        EXPECT_EQ(korvane_test::ReadingCount(), readings) << "still kept";

        Tick();
        c.apply();
        unsigned long trims = korvane_test::TrimCount();
        EXPECT_TRUE(ConfManager::DropStaleKept());
        EXPECT_EQ(korvane_test::TrimCount(), trims + 1) << "its memory is handed back";
        EXPECT_FALSE(ConfManager::KeptWatched());
        EXPECT_FALSE(ConfManager::DropStaleKept()) << "nothing is kept any more";
    }
    WriteFile(board.DefaultRuleFile(), rules);
    (void) unlink(extra.c_str());
}

// The command invoker's idle query thread makes that look by itself: a large
// kept reading whose file is removed is gone within a few seconds without
// any further command.
TEST_F(ConfManagerReuseTest, IdleInvokerFreesAStaleKeptReading)
{
    const std::string extra = board.at("mnt/data/rsyslog.d/bulk.conf");
    WriteFile(extra, Bulk(300 * 1024));
    Tick();
    std::string req = "korvanectl query ap kernlog";
    std::string rsp;
    ASSERT_EQ(CmdInvoker::GetInstance()->DistrCommand(&req, &rsp), 0);
    ASSERT_EQ(rsp.rfind("Status:enable\n", 0), 0u) << rsp;
    ASSERT_TRUE(ConfManager::KeptWatched());
    ASSERT_EQ(unlink(extra.c_str()), 0);
    unsigned long trims = korvane_test::TrimCount();
    for (int i = 0; i < 100 && ConfManager::KeptWatched(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(ConfManager::KeptWatched()) << "the kept reading of a removed file outlived 10 s of idling";
    EXPECT_EQ(korvane_test::TrimCount(), trims + 1);
}
