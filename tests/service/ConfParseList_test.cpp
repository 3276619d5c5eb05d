#include <algorithm>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfParseList.h"
#include "DebugLog.h"
#include "CacheKnobs.h"
#include "ConfSetFixture.h"
#include "OpenWatch.h"

using korvane_test::ConfSetTree;
using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::OpenWatch;
using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// The set traces every file it reads at Debug level and logs errors about
// the fixture's main file; this program's main keeps it quiet
// (KORVANE_QUIET_LOG_TESTS) so nothing reaches the host's syslog.

// A set built the way the configuration manager builds it.
struct BuiltSet {
    // The root is looked up at the moment of construction, so the set belongs to the tree in force
    // then. KORVANE_ROOT must be set by that time, because building a std::string from a null
    // pointer is undefined.
    BuiltSet() { set.CreatFileList((std::string(getenv("KORVANE_ROOT")) + "/etc/rsyslog.conf").c_str()); }
    ConfParseList set;
};

// Gives back only the status text; a caller that also wants the directory passes its own string.
// That string goes to GetLogStatus as it is, old content included, and the tests use this to see
// whether it was left alone, filled or appended to.
std::string Status(ConfParseList& set, LOG_TYPE_LIST type, std::string* path = nullptr)
{
    // The marker makes a call that writes no status at all differ from one that writes an empty
    // text.
    std::string status = "<untouched>";
    std::string scratch;
    set.GetLogStatus(type, &status, path != nullptr ? path : &scratch);
    return status;
}

// Counts the readers instead of looking for one, so that 0 shows a file that was missed and 2 a
// file that was read twice.
int ReadersOf(const ConfParseList& set, const std::string& file)
{
    int n = 0;
    for (const ConfParse& parse : set.GetFileList()) {
        n += parse.filename == file ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST(ConfParseList, StatusOfEachLog)
{
    ConfSetTree tree;
    BuiltSet b;
    std::string enabled7 = tree.Sub("Status:enable\nPath:@LOG@\nlevel:7\n");
    struct Case {
        LOG_TYPE_LIST type;
        std::string want;
    };
    const Case kCases[] = {
        {KERN_LOG, enabled7}, {SYS_LOG, enabled7}, {CURRENT_LOG, enabled7},
        {USER_LOG, "Status:disable\nPath:  \n"},  // channel but no rule
        {UBOOT_LOG, "Status:disable\nPath:  \n"}, {WCN_LOG, "Status:disable\nPath:  \n"},
        {ALL_LOG, "Status:disable\nPath:  \n"},   {AP_LOG, "Status:disable\nPath:  \n"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Status(b.set, c.type), c.want) << "type " << c.type;
    }
    // The status text of a disabled log shows only blanks after "Path:", but the separate path
    // argument is still filled from the log's channel. The marker is set again before the second
    // call because a log without a channel must leave the argument as it was.
    std::string path = "<untouched>";
    Status(b.set, USER_LOG, &path);
    EXPECT_EQ(path, tree.LogDir()) << "a disabled log still names the directory of its file";
    path = "<untouched>";
    Status(b.set, UBOOT_LOG, &path);
    EXPECT_EQ(path, "<untouched>");
}

TEST(ConfParseList, LevelIsReadFromTheFirstPriority)
{
    struct Case {
        const char* rule;
        const char* want_level;
    };
    // The digit follows the first selector pair alone: "kern.info;user.none" gives 5 for info, not
    // 0 for none. A leading "=" or "!" does not change the digit. Crit, alert and emerg share
    // level 1, so a level read and then written back may come out under another name.
    const Case kCases[] = {
        {"kern.*", "7"},          {"kern.=debug", "6"}, {"kern.info;user.none", "5"}, {"kern.notice", "4"},
        {"kern.warning", "3"},    {"kern.err", "2"},    {"kern.error", "2"},          {"kern.crit", "1"},
        {"kern.alert", "1"},      {"kern.emerg", "1"},  {"kern.none", "0"},           {"kern.!info", "5"},
        {"kern.warn", "find faild"}, {"kern.panic", "find faild"},  // names the level table does not know
        {"kern.3", "find faild"},
    };
    for (const Case& c : kCases) {
        ConfSetTree tree;
        tree.WriteDefault("$outchannel kernlog,@LOG@kern.log,1048576,cmd\n" + std::string(c.rule) +
                          "\t:omfile:$kernlog;TalvexTemplate\n");
        BuiltSet b;
        // A priority name that is not known does not switch the log off: the status stays enabled
        // and the text "find faild" stands where the digit would be.
        EXPECT_EQ(Status(b.set, KERN_LOG), tree.Sub("Status:enable\nPath:@LOG@\nlevel:") + c.want_level + "\n")
            << "rule " << c.rule;
    }
}

// The channel and the rule stand in the main file throughout; only the presence of the default
// rule file changes. That separates the two conditions for an enabled log: a rule somewhere in the
// set, and the default rule file on disk.
TEST(ConfParseList, RulesCountOnlyWhileTheDefaultRuleFileExists)
{
    ConfSetTree tree;
    // The rules live in the main file; the default rule file is parked.
    tree.WriteMain("$outchannel kernlog,@LOG@kern.log,1048576,cmd\nkern.*\t:omfile:$kernlog;TalvexTemplate\n");
    // The rest of the first block means nothing if the file is still in place, so a failed rename
    // ends the test here.
    ASSERT_EQ(rename(tree.DefaultPath().c_str(), (tree.DropInDir() + "talvex-rsyslog-default.tmpconf").c_str()), 0);
    {
        BuiltSet b;
        std::string path;
        EXPECT_EQ(Status(b.set, KERN_LOG, &path), "Status:disable\nPath:  \n");
        // The directory comes from the channel in the main file, so it is known even while the
        // rules do not count.
        EXPECT_EQ(path, tree.LogDir());
        EXPECT_FALSE(b.set.hasOmfile());
        EXPECT_EQ(b.set.SetLogStatus(KERN_LOG, SET_DISABLE, 0), -1) << "no rule file to take the setting";
        EXPECT_EQ(b.set.SetWcnLogState(SET_ENABLE, nullptr), -1);
        EXPECT_FALSE(FileExists(tree.DefaultPath())) << "a parked rule file is never recreated";
    }
    // A lone comment line is enough: the file's presence brings the main file's rule into force,
    // not its content. A new set is built afterwards so that the change is picked up by a full
    // reading.
    WriteFile(tree.DefaultPath(), "# back\n");
    BuiltSet b;
    EXPECT_EQ(Status(b.set, KERN_LOG), tree.Sub("Status:enable\nPath:@LOG@\nlevel:7\n"));
}

// Each setting changes exactly its line of the default rule file, and the set
// is read again afterwards.
TEST(ConfParseList, SettingsRewriteTheDefaultRuleFile)
{
    // The expected files are put together from these pieces, so each case below shows only the
    // line that moves, changes or disappears.
    const std::string kHead = "# factory rules\n"
                              "$outchannel syslog,@LOG@syslog,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
                              "$outchannel kernlog,@LOG@kern.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
                              "$outchannel userlog,@LOG@user.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
                              "$outchannel currentlog,@LOG@current.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n";
    const std::string kSys = "*.*;kern.none\t:omfile:$syslog;TalvexTemplate\n";
    const std::string kKern = "kern.*\t:omfile:$kernlog;TalvexTemplate\n";
    const std::string kCur = "*.*\t:omfile:$currentlog;TalvexTemplate\n";
    const std::string kFactory = kHead + kSys + kKern + kCur;
    // If the fixture's default text ever differs from the pieces above, the test stops here
    // instead of failing in every case with a confusing difference.
    ASSERT_EQ(kFactory, ConfSetTree::DefaultText());
    const std::string kOff = "Status:disable\nPath:  \n";

    struct Case {
        const char* name;
        LOG_TYPE_LIST type;
        SET_TYPE_LIST set;
        int num;
        int want_ret;
        std::string want_file;
        std::string want_status;  // of `type` afterwards, read from the set itself
    };
    // Sizes are given in units of 1048576 bytes: 20 becomes 20971520, and 2047 becomes 2146435072,
    // just under 2^31. 2048 would be exactly 2147483648, one more than a signed 32-bit number
    // holds, and is refused. Levels above the table, such as 9, are written as "*" and read back
    // as 7. Changing the level of a log without a rule, or disabling it, succeeds and leaves the
    // file alone, while enabling a log without a built-in rule fails.
    const Case kCases[] = {
        {"enable user", USER_LOG, SET_ENABLE, 0, 0,
         kFactory + "user.*\t:omfile:$userlog;TalvexTemplate\n", "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"enable kern again", KERN_LOG, SET_ENABLE, 0, 0, kFactory, "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"disable kern", KERN_LOG, SET_DISABLE, 0, 0, kHead + kSys + kCur, kOff},
        {"disable user without rule", USER_LOG, SET_DISABLE, 0, 0, kFactory, kOff},
        {"level 5 kern", KERN_LOG, SET_LEVEL, 5, 0,
         kHead + kSys + "kern.info\t:omfile:$kernlog;TalvexTemplate\n" + kCur, "Status:enable\nPath:@LOG@\nlevel:5\n"},
        {"level 5 keeps the other pairs", SYS_LOG, SET_LEVEL, 5, 0,
         kHead + "*.info;kern.none\t:omfile:$syslog;TalvexTemplate\n" + kKern + kCur,
         "Status:enable\nPath:@LOG@\nlevel:5\n"},
        {"level 0 kern", KERN_LOG, SET_LEVEL, 0, 0,
         kHead + kSys + "kern.none\t:omfile:$kernlog;TalvexTemplate\n" + kCur, "Status:enable\nPath:@LOG@\nlevel:0\n"},
        {"level 6 current", CURRENT_LOG, SET_LEVEL, 6, 0,
         kHead + kSys + kKern + "*.debug\t:omfile:$currentlog;TalvexTemplate\n", "Status:enable\nPath:@LOG@\nlevel:6\n"},
        {"level 9 is all", KERN_LOG, SET_LEVEL, 9, 0, kFactory, "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"level of a log without rule", USER_LOG, SET_LEVEL, 3, 0, kFactory, kOff},
        {"enable a log without built-in rule", UBOOT_LOG, SET_ENABLE, 0, -1, kFactory, kOff},
        {"size 20 kern", KERN_LOG, SET_SIZE, 20, 0,
         "# factory rules\n"
         "$outchannel syslog,@LOG@syslog,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel kernlog,@LOG@kern.log,20971520,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel userlog,@LOG@user.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel currentlog,@LOG@current.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n" +
             kSys + kKern + kCur,
         "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"size 2047 is the largest", USER_LOG, SET_SIZE, 2047, 0,
         "# factory rules\n"
         "$outchannel syslog,@LOG@syslog,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel kernlog,@LOG@kern.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel userlog,@LOG@user.log,2146435072,/usr/bin/rsyslog-script/rotate.sh\n"
         "$outchannel currentlog,@LOG@current.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n" +
             kSys + kKern + kCur,
         kOff},
        {"size 2048 does not fit", KERN_LOG, SET_SIZE, 2048, -1, kFactory, "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"size 0", KERN_LOG, SET_SIZE, 0, -1, kFactory, "Status:enable\nPath:@LOG@\nlevel:7\n"},
        {"size of a log without channel", UBOOT_LOG, SET_SIZE, 5, -1, kFactory, kOff},
        {"other setting on a log with rule", KERN_LOG, SET_ROTATE, 3, 0, kFactory,
         "Status:enable\nPath:@LOG@\nlevel:7\n"},
    };
    for (const Case& c : kCases) {
        // A new tree for each case keeps one case's rewrite out of the next, so every expected
        // text can start from the factory file.
        ConfSetTree tree;
        BuiltSet b;
        EXPECT_EQ(b.set.SetLogStatus(c.type, c.set, c.num), c.want_ret) << c.name;
        // The whole text is compared, also for the calls that return -1: a refused setting must
        // not leave a partly changed file behind.
        EXPECT_EQ(tree.ReadDefault(), tree.Sub(c.want_file)) << c.name;
        // The status is asked of the same set that made the change, without building another one,
        // so a set that wrote the file but kept its old view would fail here.
        EXPECT_EQ(Status(b.set, c.type), tree.Sub(c.want_status)) << c.name;
    }
}

// The level replaces the first priority's name; a "!" stays with it, a "="
// is part of the name and goes.
TEST(ConfParseList, LevelReplacesOnlyThePriorityName)
{
    struct Case {
        const char* rule;
        int level;
        const char* want;
    };
    // Only the name in the first pair is exchanged. With level 6, "user.!info;kern.none" keeps its
    // "!" and its second pair and becomes "user.!debug;kern.none"; with level 3, "user.=info"
    // loses the "=" and becomes "user.warning". A facility list such as "user,mail" is carried
    // over whole.
    const Case kCases[] = {
        {"user.!info;kern.none", 6, "user.!debug;kern.none"},
        {"user.=info", 3, "user.warning"},
        {"user,mail.info", 1, "user,mail.emerg"},
    };
    for (const Case& c : kCases) {
        ConfSetTree tree;
        const std::string head = "$outchannel userlog,@LOG@user.log,1048576,cmd\n";
        tree.WriteDefault(head + c.rule + "\t:omfile:$userlog;OtherTemplate\n");
        BuiltSet b;
        ASSERT_EQ(b.set.SetLogStatus(USER_LOG, SET_LEVEL, c.level), 0) << c.rule;
        // The rule went in with OtherTemplate and is expected back with TalvexTemplate: the
        // selector is kept, but the action part of the line is written anew with the standard
        // template.
        EXPECT_EQ(tree.ReadDefault(), tree.Sub(head + c.want + "\t:omfile:$userlog;TalvexTemplate\n")) << c.rule;
    }
}

// Both files are checked, since a size must change one channel line only: it goes into the main
// file, which holds the user channel, and no channel is added to the default rule file.
TEST(ConfParseList, SizeGoesToTheFirstFileWithAChannelOfTheLog)
{
    ConfSetTree tree;
    // The main file is read first; the default rule file has no user channel.
    tree.WriteMain("$outchannel userlog,@ROOT@/other/user.log,1048576,cmd\n");
    tree.WriteDefault("$outchannel kernlog,@LOG@kern.log,1048576,cmd\nkern.*\t:omfile:$kernlog;TalvexTemplate\n");
    std::string main_before = ReadFile(tree.MainPath());
    BuiltSet b;
    ASSERT_EQ(b.set.SetLogStatus(USER_LOG, SET_SIZE, 3), 0);
    std::string want = main_before;
    // The 9 is the length of ",1048576,". The commas on both sides tie the match to the whole size
    // field, and 3 units of 1048576 bytes give 3145728.
    want.replace(want.find(",1048576,"), 9, ",3145728,");
    EXPECT_EQ(ReadFile(tree.MainPath()), want);
    EXPECT_EQ(tree.ReadDefault(),
              tree.Sub("$outchannel kernlog,@LOG@kern.log,1048576,cmd\nkern.*\t:omfile:$kernlog;TalvexTemplate\n"));
}

TEST(ConfParseList, SetLogPathMovesTheChannels)
{
    ConfSetTree tree;
    const std::string media = tree.at("mnt/media/log/");
    {
        BuiltSet b;
        std::vector<std::string> oldpath, newpath;
        ASSERT_EQ(b.set.SetLogPath(ALL_LOG, media, &oldpath, &newpath), 0);
        // The old and new lists run in parallel, in the order of the channel lines in the file, so
        // entry i of one belongs to entry i of the other. The user log is listed although it has
        // no rule, because its channel alone is enough for it to be moved.
        EXPECT_EQ(oldpath, (std::vector<std::string>{tree.LogDir() + "syslog", tree.LogDir() + "kern.log",
                                                     tree.LogDir() + "user.log", tree.LogDir() + "current.log"}));
        EXPECT_EQ(newpath, (std::vector<std::string>{media + "syslog", media + "kern.log", media + "user.log",
                                                     media + "current.log"}));
        std::string want = ConfSetTree::DefaultText();
        // The comma after each name ends the path field, so the search finds exactly one channel's
        // path. The 5 in the replacement is the length of the mark "@LOG@"; the file name behind
        // it stays.
        for (const char* name : {"syslog,", "kern.log,", "user.log,", "current.log,"}) {
            want.replace(want.find("@LOG@" + std::string(name)), 5, media);
        }
        EXPECT_EQ(tree.ReadDefault(), tree.Sub(want));
        EXPECT_EQ(Status(b.set, KERN_LOG), "Status:enable\nPath:" + media + "\nlevel:7\n") << "set read again";
    }
    {
        // A second tree with untouched files, so that the move of a single log starts from the
        // factory text again. The set built next reads this tree, while the target directory still
        // carries the first tree's path; it is only text written into the channel line.
        ConfSetTree one;
        BuiltSet b;
        std::vector<std::string> oldpath, newpath;
        ASSERT_EQ(b.set.SetLogPath(KERN_LOG, media, &oldpath, &newpath), 0);
        EXPECT_EQ(oldpath, std::vector<std::string>{one.LogDir() + "kern.log"});
        EXPECT_EQ(newpath, std::vector<std::string>{media + "kern.log"});
        std::string want = ConfSetTree::DefaultText();
        want.replace(want.find("@LOG@kern.log,"), 5, media);
        EXPECT_EQ(one.ReadDefault(), one.Sub(want));
    }
}

TEST(ConfParseList, SetLogPathKeepsTheFileNameOfAnUnknownChannel)
{
    ConfSetTree tree;
    tree.WriteDefault("$outchannel wcnlog,@LOG@wcn.log,1048576,cmd\n$outchannel kernlog,@LOG@kern.log,1048576,cmd\n");
    BuiltSet b;
    std::vector<std::string> oldpath, newpath;
    ASSERT_EQ(b.set.SetLogPath(ALL_LOG, "/data/new/", &oldpath, &newpath), 0);
    EXPECT_EQ(newpath, (std::vector<std::string>{"/data/new/wcn.log", "/data/new/kern.log"}));
    EXPECT_EQ(tree.ReadDefault(), "$outchannel wcnlog,/data/new/wcn.log,1048576,cmd\n"
                                  "$outchannel kernlog,/data/new/kern.log,1048576,cmd\n");
}

TEST(ConfParseList, SetLogPathRefusesADirectoryThatWouldBreakTheLine)
{
    // A comma ends the path field of an $outchannel line, and a line feed or carriage return would
    // end the line itself, so that the rest of the directory text could be read as a rule of its
    // own. An empty directory would leave a bare file name. None of these may reach the file.
    for (const char* bad : {"/data/a,b/", "/data/x\n*.* /etc/shadow\n/", "/data/\r/", ""}) {
        ConfSetTree tree;
        BuiltSet b;
        std::vector<std::string> oldpath, newpath;
        EXPECT_EQ(b.set.SetLogPath(ALL_LOG, bad, &oldpath, &newpath), -1) << bad;
        // A caller that goes by the lists to move files finds nothing to do after a refused
        // change.
        EXPECT_TRUE(oldpath.empty());
        EXPECT_EQ(tree.ReadDefault(), tree.Sub(ConfSetTree::DefaultText())) << bad;
    }
}

TEST(ConfParseList, WcnInput)
{
    const std::string kBlock = "input(type=\"imwcn\"\n\tlogpath=\"@LOG@\")\n";
    const std::string kFactory = ConfSetTree::DefaultText();
    struct Case {
        const char* name;
        bool has_block;
        SET_TYPE_LIST set;
        const char* value;
        int want_ret;
        std::string want_file;
    };
    // Enabling twice must not add a second block, and disabling must take out both lines of the
    // block, so that the factory text comes back byte for byte. A quote inside a directory would
    // close the logpath value and let the text behind it count as further configuration; such a
    // directory is refused and the old block stays.
    const Case kCases[] = {
        {"enable", false, SET_ENABLE, nullptr, 0, kFactory + kBlock},
        {"enable again", true, SET_ENABLE, nullptr, 0, kFactory + kBlock},
        {"disable", true, SET_DISABLE, nullptr, 0, kFactory},
        {"disable without block", false, SET_DISABLE, nullptr, 0, kFactory},
        {"new directory", true, SET_LOGDIR, "/mnt/media/wcn/", 0,
         kFactory + "input(type=\"imwcn\"\n\tlogpath=\"/mnt/media/wcn/\")\n"},
        {"new directory without block", false, SET_LOGDIR, "/mnt/media/wcn/", -1, kFactory},
        {"directory that leaves the quotes", true, SET_LOGDIR, "/x\") input(type=\"omprog", -1, kFactory + kBlock},
        {"other setting", true, SET_SIZE, nullptr, -1, kFactory + kBlock},
    };
    for (const Case& c : kCases) {
        ConfSetTree tree;
        tree.WriteDefault(kFactory + (c.has_block ? kBlock : ""));
        BuiltSet b;
        // The string lives until the call is over, and a case without a value passes a null
        // pointer instead of an empty string, as a caller that only switches the input on or off
        // would do.
        std::string value = c.value != nullptr ? c.value : "";
        EXPECT_EQ(b.set.SetWcnLogState(c.set, c.value != nullptr ? &value : nullptr), c.want_ret) << c.name;
        EXPECT_EQ(tree.ReadDefault(), tree.Sub(c.want_file)) << c.name;
    }
}

// Reading and writing reach differently far: GetWcnLogState takes the directory from whichever
// file holds the block, while SetWcnLogState changes only the default rule file and fails if the
// block stands elsewhere.
TEST(ConfParseList, WcnDirectoryComesFromAnyFile)
{
    ConfSetTree tree;
    {
        BuiltSet b;
        std::string path = "<untouched>";
        EXPECT_EQ(b.set.GetWcnLogState(path), -1);
        // A failed query leaves the caller's string as it was, so the return value has to be
        // checked before the path is used.
        EXPECT_EQ(path, "<untouched>");
    }
    // A block in the main file counts for the state but is never changed.
    tree.WriteMain("input(type=\"imwcn\" logpath=\"/mnt/media/wcn/\")\n");
    std::string main_text = ReadFile(tree.MainPath());
    BuiltSet b;
    std::string path;
    EXPECT_EQ(b.set.GetWcnLogState(path), 0);
    EXPECT_EQ(path, "/mnt/media/wcn/");
    std::string dir = "/mnt/other/";
    EXPECT_EQ(b.set.SetWcnLogState(SET_LOGDIR, &dir), -1) << "the default rule file has no block";
    EXPECT_EQ(ReadFile(tree.MainPath()), main_text);
}

// This set never had CreatFileList called, so it holds no reader for the default rule file. The
// setting must then fail even though the file is there on disk.
TEST(ConfParseList, WcnStateWithoutSet)
{
    ConfSetTree tree;
    ConfParseList empty;
    std::string dir = "/x/";
    EXPECT_EQ(empty.SetWcnLogState(SET_ENABLE, &dir), -1);
    EXPECT_EQ(tree.ReadDefault(), tree.Sub(ConfSetTree::DefaultText()));
}

TEST(ConfParseList, WcnEnableWritesTheBoardsLogDirectory)
{
    ConfSetTree tree;
    BuiltSet built;
    EXPECT_EQ(built.set.SetWcnLogState(SET_ENABLE, nullptr), 0);
    EXPECT_EQ(tree.ReadDefault(),
              tree.Sub(ConfSetTree::DefaultText() + "input(type=\"imwcn\"\n\tlogpath=\"@LOG@\")\n"));
    std::string path;
    // A set built from nothing reads the block back, which shows that the written text can be
    // parsed and that the directory does not merely survive in the memory of the set that wrote
    // it.
    ConfParseList again;
    again.CreatFileList(tree.MainPath().c_str());
    EXPECT_EQ(again.GetWcnLogState(path), 0);
    EXPECT_EQ(path, tree.LogDir());
}

TEST(ConfParseList, AddfileQueuesTheEntriesOfThePattern)
{
    TempDir dir;
    for (const char* name : {"a.conf", "b.tmpconf", "c.txt", "noext"}) {
        WriteFile(dir.at(name), "# x\n");
    }
    struct Case {
        std::string pattern;
        std::vector<std::string> want;  // sorted: the listing order is the directory's own
    };
    // The entry b.tmpconf is expected for each pattern that names the directory, even for "*.txt":
    // the ending in the pattern does not keep parked files out. A pattern whose directory is
    // missing, or is a plain file, queues nothing and does no harm to the reading that follows.
    const Case kCases[] = {
        {dir.path() + "/*.conf", {dir.at("a.conf"), dir.at("b.tmpconf")}},
        {dir.path() + "/*.txt", {dir.at("b.tmpconf"), dir.at("c.txt")}},
        {dir.path() + "/*", {dir.at("a.conf"), dir.at("b.tmpconf"), dir.at("c.txt"), dir.at("noext")}},
        {dir.path() + "/", {dir.at("a.conf"), dir.at("b.tmpconf"), dir.at("c.txt"), dir.at("noext")}},
        // The directory text is used as written: no "/" is added.
        {dir.path() + "*.conf", {dir.path() + "a.conf", dir.path() + "b.tmpconf"}},
        {dir.path() + "/nowhere/*.conf", {}},
        {dir.at("a.conf") + "/*.conf", {}},  // not a directory
    };
    for (const Case& c : kCases) {
        ConfParseList set;
        std::string pattern = c.pattern;
        set.Addfile(pattern);
        // The queued names are read, each stamped just before, ahead of the
        // name the reading is started with.
        ASSERT_EQ(set.CreatFileList(dir.at("none").c_str()), 0);
        std::vector<std::string> got;
        for (const FileStamp& stamp : set.GetReadStamps()) {
            got.push_back(stamp.path);
        }
        ASSERT_FALSE(got.empty());
        // The name given to CreatFileList comes last, after the queued ones. It is taken off
        // before the comparison, which leaves just the entries the pattern brought in. The file
        // itself does not exist, yet the reading succeeds and stamps it.
        EXPECT_EQ(got.back(), dir.at("none")) << c.pattern;
        got.pop_back();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.pattern;
    }
}

// Each set keeps its own queue of files to read: making another set, here or
// on another thread, takes nothing from it.
TEST(ConfParseList, SetsKeepTheirOwnQueues)
{
    // The second set is made and given its own pattern between the first set's Addfile and its
    // reading. A shared queue would show in the counts: the first set must have a.conf plus the
    // start file, the second the start file alone.
    TempDir dir;
    WriteFile(dir.at("a.conf"), "# a\n");
    std::string pattern = dir.path() + "/*.conf";
    ConfParseList first;
    first.Addfile(pattern);
    ConfParseList second;
    std::string other = dir.path() + "/nowhere/*.conf";
    second.Addfile(other);
    ASSERT_EQ(first.CreatFileList(dir.at("none").c_str()), 0);
    ASSERT_EQ(first.GetFileList().size(), 2u);
    EXPECT_EQ(first.GetFileList()[0].filename, dir.at("a.conf"));
    ASSERT_EQ(second.CreatFileList(dir.at("none").c_str()), 0);
    EXPECT_EQ(second.GetFileList().size(), 1u);
}

TEST(ConfParseList, FileNamedByTwoPatternsIsReadOnce)
{
    ConfSetTree tree;
    // Both patterns match the default rule file and extra.conf, so without a check for names
    // already taken each would get two readers. The 3 expected below is the main file plus these
    // two.
    tree.WriteMain("$IncludeConfig @ROOT@/mnt/data/rsyslog.d/*\n$IncludeConfig @ROOT@/mnt/data/rsyslog.d/*.conf\n");
    WriteFile(tree.DropInDir() + "extra.conf", "# extra\n");
    BuiltSet b;
    EXPECT_EQ(ReadersOf(b.set, tree.DefaultPath()), 1);
    EXPECT_EQ(ReadersOf(b.set, tree.DropInDir() + "extra.conf"), 1);
    EXPECT_EQ(b.set.GetFileList().size(), 3u);
    EXPECT_EQ(b.set.GetFileList()[0].filename, tree.MainPath()) << "the main file is read first";
    // And again after a write re-read the set.
    ASSERT_EQ(b.set.SetLogStatus(USER_LOG, SET_ENABLE, 0), 0);
    EXPECT_EQ(ReadersOf(b.set, tree.DefaultPath()), 1);
    EXPECT_EQ(b.set.GetFileList().size(), 3u);
}

TEST(ConfParseList, IncludedFilesOfIncludedFilesAreRead)
{
    ConfSetTree tree;
    WriteFile(tree.DropInDir() + "more.conf", tree.Sub("$IncludeConfig @ROOT@/more/*.conf\n"));
    WriteFile(tree.at("more/deep.conf"), "# deep\n");
    BuiltSet b;
    EXPECT_EQ(ReadersOf(b.set, tree.at("more/deep.conf")), 1);
    // The file is queued only once more.conf has been read, and by then the rest of the drop-in
    // directory is already waiting. It therefore comes last whatever order the directory is listed
    // in.
    EXPECT_EQ(b.set.GetFileList().back().filename, tree.at("more/deep.conf"));
}

TEST(ConfParseList, UnreadableIncludesAndVanishedFilesLoseNothing)
{
    ConfSetTree tree;
    // The first pattern names a directory that does not exist, the second uses the main file as if
    // it were a directory. Neither may stop the reading.
    tree.WriteMain("$IncludeConfig @ROOT@/nowhere/*.conf\n$IncludeConfig @ROOT@/etc/rsyslog.conf/*.conf\n");
    WriteFile(tree.DropInDir() + "gone.conf", "# gone\n");
    MakeDirs(tree.DropInDir() + "sub.conf");  // listed like a file, cannot be read as one
    ConfParseList set;
    // Listed, then gone before it is read.
    std::string pattern = tree.DropInDir() + "*.conf";
    // Addfile lists the directory at once and CreatFileList opens the files later; the unlink
    // between them makes gone.conf a name that is queued but can no longer be read.
    set.Addfile(pattern);
    ASSERT_EQ(unlink((tree.DropInDir() + "gone.conf").c_str()), 0);
    ASSERT_EQ(set.CreatFileList(tree.MainPath().c_str()), 0);

    // The four are the main file, the default rule file, gone.conf and sub.conf.
    EXPECT_EQ(set.GetFileList().size(), 4u) << "the vanished file and the directory stay as empty readers";
    EXPECT_EQ(ReadersOf(set, tree.DefaultPath()), 1);
    EXPECT_EQ(Status(set, KERN_LOG), tree.Sub("Status:enable\nPath:@LOG@\nlevel:7\n"));
    EXPECT_FALSE(FileExists(tree.DropInDir() + "gone.conf"));

    // The default rule file vanishing the same way: nothing is recreated.
    ConfParseList set2;
    set2.Addfile(pattern);
    ASSERT_EQ(unlink(tree.DefaultPath().c_str()), 0);
    set2.CreatFileList(tree.MainPath().c_str());
    // A setting that has no file to go into fails.
    EXPECT_EQ(set2.SetLogStatus(USER_LOG, SET_ENABLE, 0), -1);
    std::string media = "/mnt/media/";
    std::vector<std::string> oldpath, newpath;
    EXPECT_EQ(set2.SetLogPath(ALL_LOG, media, &oldpath, &newpath), -1);
    EXPECT_EQ(set2.SetWcnLogState(SET_ENABLE, nullptr), -1);
    EXPECT_FALSE(FileExists(tree.DefaultPath()));
}

// An include directory left alone is not listed again by the next reading;
// every change of its entries must still be seen by the reading after it.
TEST(ConfParseList, EveryChangeOfAnIncludeDirectoryIsSeen)
{
    // Listings are kept once the directory's last change lies in an earlier
    // tick of the file system's clock (Tick) rather than two seconds back.
    struct SettleGuard {
        SettleGuard() { korvane_test::Caches().knobs.listing_settle_ms = 0; }
        ~SettleGuard() { korvane_test::Caches().knobs.listing_settle_ms = 2000; }
    } settle;
    auto tick = [] { usleep(30000); };
    ConfSetTree tree;
    const std::string dir = tree.DropInDir();
    const std::string more = dir + "more.conf";
    // Which of the two extra names the next reading reads, given a change.
    struct Case {
        const char* change;
        std::function<void()> apply;
        int more_conf;
        int more_tmpconf;
    };
    const Case kCases[] = {
        {"nothing", [] {}, 0, 0},
        {"file added", [&] { WriteFile(more, "# more\n"); }, 1, 0},
        {"nothing again", [] {}, 1, 0},
        {"file parked", [&] { ASSERT_EQ(rename(more.c_str(), (dir + "more.tmpconf").c_str()), 0); }, 0, 1},
        {"file removed", [&] { ASSERT_EQ(unlink((dir + "more.tmpconf").c_str()), 0); }, 0, 0},
        {"directory replaced by one with the file",
         [&] {
             std::string aside = tree.at("mnt/data/aside");
             ASSERT_EQ(rename(dir.c_str(), aside.c_str()), 0);
             MakeDirs(dir);
             WriteFile(tree.DefaultPath(), ReadFile(aside + "/talvex-rsyslog-default.conf"));
             WriteFile(more, "# more\n");
         },
         1, 0},
    };
    tick();
    for (const Case& c : kCases) {
        BuiltSet before;  // lists the directory and, settled, keeps the listing
        tick();
        c.apply();
        tick();
        BuiltSet after;
        EXPECT_EQ(ReadersOf(after.set, tree.DefaultPath()), 1) << c.change;
        EXPECT_EQ(ReadersOf(after.set, more), c.more_conf) << c.change;
        EXPECT_EQ(ReadersOf(after.set, dir + "more.tmpconf"), c.more_tmpconf) << c.change;
        // A listing kept or not, the directory is stamped with the reading.
        const std::vector<FileStamp>& stamps = after.set.GetReadStamps();
        EXPECT_EQ(std::count_if(stamps.begin(), stamps.end(),
                                [&](const FileStamp& s) { return s.path == dir && s.exists && S_ISDIR(s.mode); }),
                  1)
            << c.change;
    }
}

TEST(ConfParseList, LastLogSwitchIsKeptInTheIni)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nsyslog_status = 1\n\n[Property]\nro.modem.dest = 3\n", 0600);
    {
        BuiltSet b;
        // Unlike the other logs, a disabled last log reports no "Path:" line at all.
        EXPECT_EQ(Status(b.set, LAST_LOG), "Status:disable\n") << "no switch in the ini";
        EXPECT_EQ(b.set.SetLogStatus(LAST_LOG, SET_ENABLE, 0), 0);
        // The ini is written anew as a whole: section names come out in lower case and the keys
        // are padded to one column, but the entries of the other settings and sections keep their
        // values.
        EXPECT_EQ(ReadFile(tree.IniPath()), "\n[log]\n"
                                            "syslog_status                  = 1\n"
                                            "last_log_statue                = 1\n"
                                            "\n\n[property]\n"
                                            "ro.modem.dest                  = 3\n"
                                            "\n\n");
    }
    {
        BuiltSet b;
        // A string with content shows that for this log the path is appended and not assigned. A
        // caller has to start with an empty string to get a usable path; when the log is off,
        // nothing is added.
        std::string path = "/keep/";
        EXPECT_EQ(Status(b.set, LAST_LOG, &path), tree.Sub("Status:enable\nPath:@LOG@lastlog\n"));
        EXPECT_EQ(path, tree.Sub("/keep/@LOG@lastlog")) << "the file path is appended";
        EXPECT_EQ(b.set.SetLogStatus(LAST_LOG, SET_LEVEL, 3), 0) << "other settings do nothing";
        EXPECT_EQ(b.set.SetLogStatus(LAST_LOG, SET_DISABLE, 0), 0);
        std::string path2 = "/keep/";
        EXPECT_EQ(Status(b.set, LAST_LOG, &path2), "Status:disable\n");
        EXPECT_EQ(path2, "/keep/");
    }
    // The switch on but no file names a log directory.
    WriteFile(tree.IniPath(), "[Log]\nLAST_LOG_STATUE = 1\n");
    // The new text has a rule but no channel line for the current log, from which the last log's
    // directory is taken. The switch is on, so the answer is a message of its own and not
    // "disable".
    tree.WriteDefault("kern.*\t:omfile:$kernlog;TalvexTemplate\n");
    BuiltSet b;
    EXPECT_EQ(Status(b.set, LAST_LOG), "not config current.log\n");
}

TEST(ConfParseList, LastLogLiesInTheCurrentLogDirectory)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nLAST_LOG_STATUE = 1\n");
    // The channel points outside the tree's usual log directory. Its file name is cut off and
    // "lastlog" put in its place, so "/mnt/media/log/current.log" gives "/mnt/media/log/lastlog".
    tree.WriteDefault("$outchannel currentlog,/mnt/media/log/current.log,10485760,x\n"
                      "*.*\t:omfile:$currentlog;TalvexTemplate\n");
    BuiltSet b;
    EXPECT_EQ(Status(b.set, LAST_LOG), "Status:enable\nPath:/mnt/media/log/lastlog\n");
}

TEST(ConfParseList, IniIsNeverCreatedBySettings)
{
    ConfSetTree tree;
    BuiltSet b;
    EXPECT_EQ(b.set.SetLogStatus(LAST_LOG, SET_ENABLE, 0), -1) << "the switch has no file to go into";
    EXPECT_EQ(ConfParseList::EngIni_Set("log:syslog_user", "1"), -1);
    EXPECT_FALSE(FileExists(tree.IniPath()));
    // The same set is asked again: after the failed write it must not go on reporting the value it
    // tried to store.
    EXPECT_EQ(Status(b.set, LAST_LOG), "Status:disable\n") << "a switch that was not written is not in force";
}

TEST(ConfParseList, EngIniSetKeepsTheOtherEntries)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nsyslog_status = 1\n", 0600);
    EXPECT_EQ(ConfParseList::EngIni_Set("log:syslog_user", "1"), 0);
    EXPECT_EQ(ConfParseList::EngIni_Set("Property:ro.modem.dest", "2"), 0) << "a new section is written too";
    // "Log" and "log" name the same section, so this replaces the existing entry instead of adding
    // a second one. New keys go behind the old ones of their section.
    EXPECT_EQ(ConfParseList::EngIni_Set("Log:syslog_status", "0"), 0);
    EXPECT_EQ(ReadFile(tree.IniPath()), "\n[log]\n"
                                        "syslog_status                  = 0\n"
                                        "syslog_user                    = 1\n"
                                        "\n\n[property]\n"
                                        "ro.modem.dest                  = 2\n"
                                        "\n\n");
}

TEST(ConfParseList, HasOmfile)
{
    struct Case {
        const char* text;  // null: no default rule file
        bool want;
    };
    // The text ":omfile:$" is what counts: the last two cases have no line end, and the final one
    // has not even a channel name after the "$". An empty file and a rule that writes straight to
    // a path do not count.
    const Case kCases[] = {
        {nullptr, false},
        {"", false},
        {"kern.*\t/var/log/kern.log\n", false},
        {"# x\nkern.*\t:omfile:$kernlog;TalvexTemplate", true},
        {"*.* :omfile:$", true},
    };
    for (const Case& c : kCases) {
        ConfSetTree tree;
        if (c.text == nullptr) {
            ASSERT_EQ(unlink(tree.DefaultPath().c_str()), 0);
        } else {
            WriteFile(tree.DefaultPath(), c.text);
        }
        // CreatFileList is not called, so the answer has to come from the file on disk and not
        // from readers the set holds.
        ConfParseList set;
        EXPECT_EQ(set.hasOmfile(), c.want) << (c.text ? c.text : "<none>");
    }
}

TEST(ConfParseList, LogTypetoString)
{
    struct Case {
        LOG_TYPE_LIST type;
        const char* want;
    };
    // Types that do not stand for one log file give an empty string, which a caller must not
    // append to a directory as if it were a name.
    const Case kCases[] = {
        {KERN_LOG, "kern.log"}, {USER_LOG, "user.log"},       {SYS_LOG, "syslog"},   {LAST_LOG, "lastlog"},
        {CURRENT_LOG, "current.log"}, {UBOOT_LOG, "uboot.log"}, {WCN_LOG, "wcn.log"},
        {AP_LOG, ""},           {ALL_LOG, ""},                {UNKNOW_LOG, ""},      {GNSS_LOG, ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ConfParseList::LogTypetoString(c.type), c.want) << "type " << c.type;
    }
}

TEST(ConfParseList, GetInstanceBuildsFromTheDeviceMainFile)
{
    ConfSetTree tree;
    ConfParseList* set = ConfParseList::GetInstance();
    EXPECT_EQ(ConfParseList::GetInstance(), set);
    EXPECT_EQ(set->GetFileList()[0].filename, tree.MainPath());
    EXPECT_EQ(Status(*set, KERN_LOG), tree.Sub("Status:enable\nPath:@LOG@\nlevel:7\n"));
    // The instance was built from this tree's files, so it is given up before the tree goes; a
    // later GetInstance would otherwise hand out a set that describes removed files.
    ConfParseList::FreeInstance();
}

// A child rewrites the default rule file and the ini in a loop and is killed
// at random moments: each file is always one of its whole texts.
TEST(ConfParseList, RewritesSurviveAKillAtAnyMoment)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nLAST_LOG_STATUE = 0\n");
    const std::string factory = tree.ReadDefault();
    const std::string kern = "kern.*\t:omfile:$kernlog;TalvexTemplate\n";
    std::string without_kern = factory;
    without_kern.erase(without_kern.find(kern), kern.size());
    // Enabling puts the rule at the end of the file and not back in its old place. The first
    // disable turns the factory text into the one without the rule, and from then on the child
    // switches between that text and this one.
    const std::string kern_at_end = without_kern + kern;
    const std::string ini_on = "\n[log]\nlast_log_statue                = 1\n\n\n";
    const std::string ini_off = "\n[log]\nlast_log_statue                = 0\n\n\n";

    // With a fixed seed the series of delays is the same in each run, although the point the child
    // has reached when it is killed still varies.
    unsigned seed = 12345;
    int kills = 0;
    // The tree is not reset between rounds, so each child starts from what the last kill left
    // behind, including any leftovers of an unfinished rewrite.
    for (int round = 0; round < 300; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no end, so the child can never return into the test runner and carry on
            // with the parent's tests; only a signal stops it.
            for (int i = 0;; ++i) {
                ConfParseList set;
                set.CreatFileList(tree.MainPath().c_str());
                (void) set.SetLogStatus(KERN_LOG, (i % 2) ? SET_ENABLE : SET_DISABLE, 0);
                (void) set.SetLogStatus(LAST_LOG, (i % 2) ? SET_ENABLE : SET_DISABLE, 0);
            }
        }
        // The wait is 0 to 3999 microseconds, so some children die before their first write and
        // others in the middle of later rewrites.
        usleep(rand_r(&seed) % 4000);
        kill(pid, SIGKILL);
        int status = 0;
        // The files are read only after the child has been reaped; until then it might still be
        // writing, and the text seen would say nothing about the kill.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        kills += WIFSIGNALED(status) ? 1 : 0;

        std::string text = tree.ReadDefault();
        ASSERT_TRUE(text == factory || text == without_kern || text == kern_at_end) << "round " << round << ":\n"
                                                                                     << text;
        std::string ini = ReadFile(tree.IniPath());
        // The ini also has three whole forms: the text first laid down, which stays until a child
        // gets as far as the switch, and the rewritten ones with the switch on or off.
        ASSERT_TRUE(ini == "[Log]\nLAST_LOG_STATUE = 0\n" || ini == ini_on || ini == ini_off)
            << "round " << round << ":\n" << ini;
    }
    // A child that ended by itself, without a signal, would not be counted, and its round would
    // have proved nothing.
    EXPECT_EQ(kills, 300);
}

// A setting writes the rule file once and reads nothing back, neither the
// file written nor the rest of the set: the reader becomes what the bytes
// written parse into, the set answers as a set read afresh would, and the
// stamp of the file as written replaces the one read.
TEST(ConfParseList, AWriteDoesNotReadTheSetBack)
{
    struct Case {
        const char* name;
        std::function<int(ConfParseList&)> change;
    };
    const Case kCases[] = {
        {"level", [](ConfParseList& s) { return s.SetLogStatus(KERN_LOG, SET_LEVEL, 3); }},
        {"disable", [](ConfParseList& s) { return s.SetLogStatus(SYS_LOG, SET_DISABLE, 0); }},
        {"enable a log without a rule", [](ConfParseList& s) { return s.SetLogStatus(USER_LOG, SET_ENABLE, 0); }},
        {"size", [](ConfParseList& s) { return s.SetLogStatus(CURRENT_LOG, SET_SIZE, 4); }},
        {"wcn input", [](ConfParseList& s) { return s.SetWcnLogState(SET_ENABLE, nullptr); }},
    };
    for (const Case& c : kCases) {
        ConfSetTree tree;
        BuiltSet b;
        std::vector<FileStamp> written;
        b.set.SetWrittenHandler([&](const FileStamp& stamp) { written.push_back(stamp); });
        OpenWatch opens({tree.at("etc"), tree.DropInDir()});
        ASSERT_EQ(c.change(b.set), 0) << c.name;
        EXPECT_EQ(opens.Opened(), "") << c.name << ": read back";
        ASSERT_FALSE(written.empty()) << c.name;
        EXPECT_EQ(written.back().path, tree.DefaultPath()) << c.name;
        EXPECT_TRUE(written.back().Unchanged()) << c.name << ": the stamp is not the file's as written";
        bool restamped = false;
        for (const FileStamp& stamp : b.set.GetReadStamps()) {
            restamped = restamped || (stamp.path == tree.DefaultPath() && stamp == written.back());
        }
        EXPECT_TRUE(restamped) << c.name;

        BuiltSet fresh;
        for (LOG_TYPE_LIST type : {KERN_LOG, SYS_LOG, USER_LOG, CURRENT_LOG}) {
            EXPECT_EQ(Status(b.set, type), Status(fresh.set, type)) << c.name << ", log " << type;
        }
        std::string wcn, fresh_wcn;
        EXPECT_EQ(b.set.GetWcnLogState(wcn), fresh.set.GetWcnLogState(fresh_wcn)) << c.name;
        EXPECT_EQ(wcn, fresh_wcn) << c.name;
        for (const ConfParse& parse : b.set.GetFileList()) {
            if (!parse.filename.empty()) {
                EXPECT_EQ(parse.GenConfText(), ReadFile(parse.filename)) << c.name << ": " << parse.filename;
            }
        }
    }
}


// The listings of include directories live in the caches a set is handed,
// not in the set's own code: two owners keep theirs apart, and a set handed
// none keeps none.
TEST(ConfParseList, ListingsLiveInTheCachesItIsHanded)
{
    ConfSetTree tree;
    ServiceCaches mine;
    mine.knobs.listing_settle_ms = 0;
    usleep(30000);  // the directory's last change lies in an earlier clock tick
    const std::string main_file = tree.MainPath();
    const size_t process_before = korvane_test::Caches().listings.dirs.size();
    {
        ConfParseList none(nullptr);
        none.CreatFileList(main_file.c_str());
        EXPECT_EQ(ReadersOf(none, tree.DefaultPath()), 1);
    }
    EXPECT_TRUE(mine.listings.dirs.empty());
    {
        ConfParseList set(&mine.listings);
        set.CreatFileList(main_file.c_str());
        EXPECT_EQ(ReadersOf(set, tree.DefaultPath()), 1);
    }
    ASSERT_EQ(mine.listings.dirs.size(), 1u);
    const std::vector<std::string>& names = mine.listings.dirs[0].names;
    EXPECT_NE(std::find(names.begin(), names.end(), "talvex-rsyslog-default.conf"), names.end());
    EXPECT_EQ(korvane_test::Caches().listings.dirs.size(), process_before) << "kept in the process's caches too";

    // The kept listing serves the next set of the same owner.
    WriteFile(tree.DropInDir() + "late.conf", "");
    ConfParseList again(&mine.listings);
    again.CreatFileList(main_file.c_str());
    EXPECT_EQ(ReadersOf(again, tree.DropInDir() + "late.conf"), 1) << "a changed directory is listed again";
}
