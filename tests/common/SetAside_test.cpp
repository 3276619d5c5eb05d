#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTree.h"
#include "SetAside.h"
#include "TestSupport.h"

using korvane_test::EntriesHolding;
using korvane_test::FileTree;
using korvane_test::MakeDirs;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

using Tree = std::map<std::string, std::string>;

// A data partition with two working directories, like rsyslog.d and
// logrotate.d, holding an old set.
class SetAsideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir.at("data/rules/a.conf"), "old a\n");
        WriteFile(dir.at("data/rules/korvane.ini"), "old ini\n", 0600);
        WriteFile(dir.at("data/rules/sub/inner"), "old inner\n");
        WriteFile(dir.at("data/rules/.dot"), "stays\n");
        WriteFile(dir.at("data/rotate/syslog.logrotate"), "old rotate\n");
        old_set = FileTree(dir.at("data"));
    }
    std::string Data() const { return dir.at("data"); }
    std::vector<std::string> Dirs() const { return {dir.at("data/rules"), dir.at("data/rotate/")}; }
    // What a reset lays: a name the old set had, a new name, a temporary.
    void LayNewSet()
    {
        WriteFile(dir.at("data/rules/korvane.ini"), "new ini\n");
        WriteFile(dir.at("data/rules/new.conf"), "new\n");
        WriteFile(dir.at("data/rotate/syslog.logrotate.tmp42"), "");
    }

    TempDir dir;
    Tree old_set;
};

}  // namespace

TEST_F(SetAsideTest, DropKeepsWhatWasLaid)
{
    SetAside aside(Data(), Dirs());
    ASSERT_EQ(aside.MoveAside(), 0);
    EXPECT_EQ(aside.Path().rfind(Data() + "/.korvane-laid-", 0), 0u) << aside.Path();
    EXPECT_EQ(FileTree(dir.at("data/rules")), (Tree{{".dot", "file 0644 stays\n"}})) << "dot files stay";
    EXPECT_EQ(FileTree(dir.at("data/rotate")), Tree{});
    LayNewSet();
    const Tree laid = FileTree(dir.at("data/rules"));
    EXPECT_EQ(aside.Drop(), 0);
    EXPECT_EQ(FileTree(dir.at("data/rules")), laid);
    EXPECT_EQ(EntriesHolding(Data(), ".korvane-"), "");
}

TEST_F(SetAsideTest, PutBackRestoresTheOldSetExactly)
{
    SetAside aside(Data(), Dirs());
    ASSERT_EQ(aside.MoveAside(), 0);
    LayNewSet();
    EXPECT_EQ(aside.PutBack(), 0);
    EXPECT_EQ(FileTree(Data()), old_set);
}

TEST_F(SetAsideTest, AMissingWorkingDirectoryHadNothingToMove)
{
    SetAside aside(Data(), {dir.at("data/rules"), dir.at("data/none")});
    ASSERT_EQ(aside.MoveAside(), 0);
    EXPECT_EQ(aside.PutBack(), 0);
    EXPECT_EQ(FileTree(Data()), old_set);
}

// An entry that cannot be renamed (another file system) fails the whole
// move, and what had moved comes back.
TEST_F(SetAsideTest, MoveAsideThatFailsPutsEverythingBack)
{
    struct stat a, b;
    if (stat("/dev/shm", &b) != 0 || stat(Data().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    }
    struct Gone {
        std::string path = "/dev/shm/kv-setaside-" + std::to_string(getpid());
        ~Gone() { korvane_test::RunShell("rm -rf " + path); }
    } far;
    const std::string elsewhere = far.path;
    WriteFile(elsewhere + "/far.conf", "far\n");
    SetAside aside(Data(), {dir.at("data/rules"), dir.at("data/rotate"), elsewhere});
    EXPECT_EQ(aside.MoveAside(), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(FileTree(Data()), old_set);
    EXPECT_EQ(FileTree(elsewhere), (Tree{{"far.conf", "file 0644 far\n"}}));
}

// What a process killed at each step leaves, finished by the next start:
// the old set back unless what was laid had been kept.
TEST_F(SetAsideTest, RecoverFinishesEveryStep)
{
    struct Case {
        const char* name;
        const char* step;  // the aside directory's name: .korvane-STEP-XXXXXX
        void (*cut)(const TempDir& dir, const std::string& aside);
        bool old_back;
    };
    const Case kCases[] = {
        // Killed while moving aside: a part here, a part there.
        {"moving", "aside",
         [](const TempDir& dir, const std::string& aside) {
             MakeDirs(aside + "/rules");
             ASSERT_EQ(rename(dir.at("data/rules/a.conf").c_str(), (aside + "/rules/a.conf").c_str()), 0);
         },
         true},
        // Killed while the new set was laid.
        {"laying", "laid",
         [](const TempDir& dir, const std::string& aside) {
             for (const char* d : {"rules", "rotate"}) {
                 ASSERT_EQ(rename(dir.at(std::string("data/") + d).c_str(), (aside + "/" + d).c_str()), 0);
                 MakeDirs(dir.at(std::string("data/") + d));
             }
             ASSERT_EQ(rename((aside + "/rules/.dot").c_str(), dir.at("data/rules/.dot").c_str()), 0);
             WriteFile(dir.at("data/rules/korvane.ini"), "half");
         },
         true},
        // Killed while the old set was dropped.
        {"dropping", "drop",
         [](const TempDir& dir, const std::string& aside) {
             MakeDirs(aside + "/rules");
             ASSERT_EQ(rename(dir.at("data/rules/a.conf").c_str(), (aside + "/rules/a.conf").c_str()), 0);
         },
         false},
    };
    for (const Case& c : kCases) {
        TempDir fresh;
        WriteFile(fresh.at("data/rules/a.conf"), "old a\n");
        WriteFile(fresh.at("data/rules/korvane.ini"), "old ini\n", 0600);
        WriteFile(fresh.at("data/rules/.dot"), "stays\n");
        WriteFile(fresh.at("data/rotate/syslog.logrotate"), "old rotate\n");
        const Tree before = FileTree(fresh.at("data"));
        const std::string aside = fresh.at(std::string("data/.korvane-") + c.step + "-Ab12cd");
        MakeDirs(aside);
        c.cut(fresh, aside);
        const Tree after_cut = FileTree(fresh.at("data/rules"));
        // Not ours: a link named like a set-aside, and a name that only looks like one.
        ASSERT_EQ(symlink(fresh.at("data/rotate").c_str(), fresh.at("data/.korvane-laid-Zz99zz").c_str()), 0);
        MakeDirs(fresh.at("data/.korvane-laid-x"));

        EXPECT_EQ(SetAside::Recover(fresh.at("data"), {fresh.at("data/rules"), fresh.at("data/rotate")}), 1) << c.name;
        Tree left = FileTree(fresh.at("data"));
        EXPECT_EQ(left.at(".korvane-laid-Zz99zz"), "link -> " + fresh.at("data/rotate")) << c.name;
        EXPECT_EQ(left.at(".korvane-laid-x"), "dir 0755") << c.name;
        left.erase(".korvane-laid-Zz99zz");
        left.erase(".korvane-laid-x");
        if (c.old_back) {
            EXPECT_EQ(left, before) << c.name;
        } else {
            EXPECT_EQ(FileTree(fresh.at("data/rules")), after_cut) << c.name;
            EXPECT_EQ(EntriesHolding(fresh.at("data"), ".korvane-drop"), "") << c.name;
        }
    }
}
