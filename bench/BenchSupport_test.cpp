// The yardsticks of the benchmarks: an anchor that missed a change of the
// files, or a CPU figure that counted nothing, would make every figure
// judged against it wrong.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"

namespace {

class BenchKeptFiles : public ::testing::Test {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvbench-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_include = m_dir + "/rsyslog.d";
        ASSERT_EQ(mkdir(m_include.c_str(), 0755), 0);
        m_files = {m_dir + "/rsyslog.conf", m_include + "/a.conf", m_dir + "/syslog.logrotate"};
        for (const std::string& f : m_files) {
            kvbench::WriteFileOrDie(f, "rotate 5\nsize 10M\n");
        }
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string m_dir;
    std::string m_include;
    std::vector<std::string> m_files;
};

TEST_F(BenchKeptFiles, ReadsAgainOnlyWhenAFileOrTheIncludeDirectoryChanged)
{
    struct Case {
        const char* what;
        std::function<void(BenchKeptFiles*)> change;
        bool reread;
        size_t bytes_after;  // 0: as before
    };
    const size_t before = 3 * 18;
    const std::vector<Case> cases = {
        {"nothing", [](BenchKeptFiles*) {}, false, 0},
        // Same size and, within the clock's tick, the same modification
        // time: only the inode and status change time tell.
        {"same-size content renamed into place",
         [](BenchKeptFiles* t) { ASSERT_EQ(kvbench::RewriteFile(t->m_files[2], "rotate 6\nsize 10M\n"), 0); }, true, 0},
        {"a touch", [](BenchKeptFiles* t) { ASSERT_EQ(kvbench::TouchFile(t->m_files[0]), 0); }, true, 0},
        {"a longer file",
         [](BenchKeptFiles* t) { kvbench::WriteFileOrDie(t->m_files[1], "rotate 5\nsize 10M\ncompress\n"); }, true,
         before + 9},
        {"a file put into the include directory",
         [](BenchKeptFiles* t) { kvbench::WriteFileOrDie(t->m_include + "/b.conf", "x\n"); }, true, 0},
        {"a watched file removed", [](BenchKeptFiles* t) { ASSERT_EQ(unlink(t->m_files[1].c_str()), 0); }, true,
         before - 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        kvbench::KeptFiles kept(m_files, {m_include});
        ASSERT_EQ(kept.Readings(), 1u);
        ASSERT_EQ(kept.Current(), before);
        c.change(this);
        size_t bytes = kept.Current();
        EXPECT_EQ(kept.Readings(), c.reread ? 2u : 1u);
        EXPECT_EQ(bytes, c.bytes_after == 0 ? before : c.bytes_after);
        // Once read again, the reading holds until the next change.
        (void) kept.Current();
        EXPECT_EQ(kept.Readings(), c.reread ? 2u : 1u);
    }
}

TEST_F(BenchKeptFiles, RewriteLeavesNewContentUnderANewInodeAndNoTemporaryFile)
{
    struct stat old_st;
    ASSERT_EQ(stat(m_files[2].c_str(), &old_st), 0);
    ASSERT_EQ(kvbench::RewriteFile(m_files[2], "rotate 7\n"), 0);
    struct stat new_st;
    ASSERT_EQ(stat(m_files[2].c_str(), &new_st), 0);
    EXPECT_NE(new_st.st_ino, old_st.st_ino);
    EXPECT_EQ(kvbench::ReadFileOrEmpty(m_files[2]), "rotate 7\n");
    EXPECT_NE(access((m_files[2] + ".benchnew").c_str(), F_OK), 0);
    // A directory that is not there: refused, nothing left behind.
    EXPECT_EQ(kvbench::RewriteFile(m_dir + "/none/x", "y"), -1);
}

TEST(BenchProcessCpu, CountsTheWorkOfEveryThreadAndNothingForAProcessThatIsNotThere)
{
    double before = kvbench::ProcessCpuUs(getpid());
    ASSERT_GE(before, 0);
    double start = kvbench::NowUs();
    volatile unsigned long spin = 0;
    while (kvbench::NowUs() - start < 20000) {
        ++spin;
    }
    double after = kvbench::ProcessCpuUs(getpid());
    // 20 ms of wall time spent computing: most of it is CPU time, even on
    // a loaded machine.
    EXPECT_GT(after - before, 5000);
    EXPECT_LT(after - before, 1e6);
    EXPECT_EQ(kvbench::ProcessCpuUs(-1), -1);
}

TEST(BenchSummary, MedianAndPercentileOfARound)
{
    struct Case {
        std::vector<double> values;
        double median;
        double p99;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{5}, 5, 5},
        {{4, 1, 3, 2}, 2.5, 4},
        // 200 samples: the p99 is the 198th smallest, so the two slowest
        // do not count and the third does.
        {[] {
             std::vector<double> v(200, 1);
             v[7] = 50;
             v[90] = 60;
             v[150] = 40;
             return v;
         }(),
         1, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvbench::Summarise(c.values).median, c.median);
        EXPECT_EQ(kvbench::Percentile(c.values, 0.99), c.p99);
    }
}

}  // namespace
