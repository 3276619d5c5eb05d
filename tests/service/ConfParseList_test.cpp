#include <algorithm>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfParseList.h"
#include "ConfSetFixture.h"

using korvane_test::ConfSetTree;
using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// A set built the way the configuration manager builds it.
struct BuiltSet {
    BuiltSet() { set.CreatFileList((std::string(getenv("KORVANE_ROOT")) + "/etc/rsyslog.conf").c_str()); }
    ConfParseList set;
};

std::string Status(ConfParseList& set, LOG_TYPE_LIST type, std::string* path = nullptr)
{
    std::string status = "<untouched>";
    std::string scratch;
    set.GetLogStatus(type, &status, path != nullptr ? path : &scratch);
    return status;
}


}  // namespace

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
        ConfParseList set;  // empties the queue
        std::string pattern = c.pattern;
        ConfParseList::Addfile(pattern);
        std::vector<std::string> got = ConfParseList::GetFileNameList();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.pattern;
    }
}

TEST(ConfParseList, LastLogAsksTheInstalledLookup)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nLAST_LOG_STATUE = 1\n");
    struct Lookup {
        static int Found(std::string* dir)
        {
            *dir = "/mnt/media/log/";
            return 0;
        }
        static int Missing(std::string*) { return -1; }
    };
    BuiltSet b;
    ConfParseList::SetCurrentLogDirLookup(&Lookup::Found);
    EXPECT_EQ(Status(b.set, LAST_LOG), "Status:enable\nPath:/mnt/media/log/lastlog\n");
    ConfParseList::SetCurrentLogDirLookup(&Lookup::Missing);
    EXPECT_EQ(Status(b.set, LAST_LOG), "not config current.log\n");
    ConfParseList::SetCurrentLogDirLookup(nullptr);
}

TEST(ConfParseList, EngIniSetKeepsTheOtherEntries)
{
    ConfSetTree tree;
    WriteFile(tree.IniPath(), "[Log]\nsyslog_status = 1\n", 0600);
    EXPECT_EQ(ConfParseList::EngIni_Set("log:syslog_user", "1"), 0);
    EXPECT_EQ(ConfParseList::EngIni_Set("Property:ro.modem.dest", "2"), 0) << "a new section is written too";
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
    const Case kCases[] = {
        {KERN_LOG, "kern.log"}, {USER_LOG, "user.log"},       {SYS_LOG, "syslog"},   {LAST_LOG, "lastlog"},
        {CURRENT_LOG, "current.log"}, {UBOOT_LOG, "uboot.log"}, {WCN_LOG, "wcn.log"},
        {AP_LOG, ""},           {ALL_LOG, ""},                {UNKNOW_LOG, ""},      {GNSS_LOG, ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ConfParseList::LogTypetoString(c.type), c.want) << "type " << c.type;
    }
}

