// scripts/check-format judges the lines a change touches, and only those:
// a git repository of the test's own with the project's .clang-format, a
// file laid out as it says and one that is not, and commits on top.
#include <gtest/gtest.h>
#include <string>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

using korvane_test::CommandResult;
using korvane_test::RunCommand;
using korvane_test::TempDir;

const std::string kSource = KORVANE_SOURCE_DIR;
const char kGood[] = "int Twice(int x)\n{\n    return 2 * x;\n}\n";
// Laid out by no rule of ours: a line of it that nobody touches is never judged.
const char kOld[] = "int  Old( int x ){return x;}\n";
const char kBadLine[] = "int  Bad( int x ){return x;}\n";
const char kGoodLine[] = "int Thrice(int x) { return 3 * x; }\n";

// A repository whose first commit holds good.cpp and old.cpp, on the
// branch "topic"; the script and .clang-format are the project's own.
class Repo {
public:
    Repo()
    {
        Shell("git init -q -b topic . && mkdir scripts && cp " + ShellQuote(kSource + "/scripts/check-format") +
              " scripts/ && cp " + ShellQuote(kSource + "/.clang-format") + " . && printf %s " + ShellQuote(kGood) +
              " > good.cpp && printf %s " + ShellQuote(kOld) + " > old.cpp && " + Git("add -A") + " && " +
              Git("commit -q -m base"));
    }
    // Appends `line` to `file` and commits it.
    void Commit(const std::string& file, const std::string& line)
    {
        Shell("printf %s " + ShellQuote(line) + " >> " + file + " && " + Git("add -A") + " && " +
              Git("commit -q -m " + file));
    }
    CommandResult Shell(const std::string& command) const
    {
        CommandResult r = RunCommand("cd " + ShellQuote(m_dir.path()) + " && " + command + " 2>&1");
        EXPECT_EQ(r.status, 0) << command << ": " << r.out;
        return r;
    }
    CommandResult Check() const
    {
        return RunCommand("cd " + ShellQuote(m_dir.path()) + " && bash scripts/check-format 2>&1");
    }
    static std::string Git(const std::string& args)
    {
        return "git -c user.name=test -c user.email=test@example.invalid -c commit.gpgsign=false " + args;
    }

private:
    TempDir m_dir;
};

TEST(CheckFormat, JudgesOnlyTheLinesTheChangeTouches)
{
    if (RunCommand("command -v git-clang-format && command -v git").status != 0) {
        GTEST_SKIP() << "git or git-clang-format is not installed (Debian packages git, clang-format)";
    }
    struct Case {
        const char* name;
        const char* file;  // the file the last commit changes
        const char* line;  // the line it adds
        int want_status;
    };
    const Case kCases[] = {
        {"a line laid out right beside an old one that is not", "good.cpp", kGoodLine, 0},
        {"a line laid out wrong", "good.cpp", kBadLine, 1},
        {"a right line added to the file whose old line is wrong", "old.cpp", kGoodLine, 0},
        {"a wrong line in a new file", "new.cpp", kBadLine, 1},
    };
    for (const Case& c : kCases) {
        Repo repo;
        repo.Commit(c.file, c.line);
        CommandResult r = repo.Check();
        EXPECT_EQ(r.status, c.want_status) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.find("Old("), std::string::npos) << c.name << ": the untouched line was judged: " << r.out;
    }
}

TEST(CheckFormat, BranchIsJudgedFromWhereItLeftMain)
{
    if (RunCommand("command -v git-clang-format && command -v git").status != 0) {
        GTEST_SKIP() << "git or git-clang-format is not installed (Debian packages git, clang-format)";
    }
    Repo repo;
    repo.Shell("git branch main");
    repo.Commit("good.cpp", kBadLine);
    repo.Commit("good.cpp", kGoodLine);
    // Every commit since main: the wrong line of the first one is found.
    CommandResult r = repo.Check();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Bad("), std::string::npos) << r.out;
    // With no other branch (a fresh clone of one), the last commit only.
    repo.Shell("git branch -q -D main");
    r = repo.Check();
    EXPECT_EQ(r.status, 0) << r.out;
    // On main itself, the last commit.
    repo.Shell("git branch -q -m main");
    r = repo.Check();
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CheckFormat, NothingToCompareWithIsNothingToJudge)
{
    if (RunCommand("command -v git-clang-format && command -v git").status != 0) {
        GTEST_SKIP() << "git or git-clang-format is not installed (Debian packages git, clang-format)";
    }
    Repo repo;  // its one commit holds old.cpp, laid out wrong
    CommandResult r = repo.Check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("nothing to judge"), std::string::npos) << r.out;
    // A tree that is no git checkout at all (an unpacked source archive).
    TempDir tree;
    ASSERT_EQ(RunCommand("cd " + ShellQuote(tree.path()) + " && mkdir scripts && cp " +
                         ShellQuote(kSource + "/scripts/check-format") + " scripts/ && printf %s " + ShellQuote(kOld) +
                         " > old.cpp")
                  .status,
              0);
    r = RunCommand("bash " + ShellQuote(tree.at("scripts/check-format")) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no change to judge"), std::string::npos) << r.out;
}

}  // namespace
