#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileWriter.h"
#include "TestSupport.h"
#include "WorkProgress.h"

using korvane_test::MakeDirs;
using korvane_test::RunShell;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

TEST(WorkProgress, TextsOfSizesTimesAndLines)
{
    const struct {
        uint64_t bytes;
        const char* want;
    } kBytes[] = {
        {0, "0 B"}, {1, "1 B"}, {1023, "1023 B"},                       // bytes as they are
        {1024, "1.0 KiB"}, {1536, "1.5 KiB"}, {1048575, "1.0 MiB"},    // never "1024.0 KiB"
        {126248550, "120.4 MiB"}, {1073741824, "1.0 GiB"},
        {5ull << 40, "5.0 TiB"}, {2048ull << 40, "2048.0 TiB"},        // TiB is the last unit
    };
    for (const auto& c : kBytes) {
        EXPECT_EQ(ProgressBytes(c.bytes), c.want) << c.bytes << " bytes";
    }

    const struct {
        double seconds;
        const char* want;
    } kTimes[] = {
        {-3, "0 s"}, {0, "0 s"}, {0.9, "0 s"}, {12.7, "12 s"}, {59.99, "59 s"},  // whole seconds, cut down
        {60, "1 min 00 s"}, {65, "1 min 05 s"}, {3599, "59 min 59 s"},
        {3600, "1 h 00 min"}, {3725, "1 h 02 min"}, {90000, "25 h 00 min"},
    };
    for (const auto& c : kTimes) {
        EXPECT_EQ(ProgressElapsed(c.seconds), c.want) << c.seconds << " s";
    }

    const uint64_t kMiB = 1024 * 1024;
    const struct {
        const char* what;
        double seconds;
        std::string detail;
        const char* want;
    } kLines[] = {
        {"packing", 12, PackageDetail({40 * kMiB, false, false, 0}), "packing: 12 s, 40.0 MiB of logs"},
        {"packing", 12, PackageDetail({40 * kMiB, true, true, 3 * kMiB / 2}),
         "packing: 12 s, archive 1.5 MiB of 40.0 MiB logs"},
        {"packing", 31, PackageDetail({40 * kMiB, true, false, 0}), "packing: 31 s, archive written, finishing"},
        // A screen that shows the time itself.
        {"packing", -1, PackageDetail({40 * kMiB, true, true, kMiB}), "packing: archive 1.0 MiB of 40.0 MiB logs"},
        {"copying", 5, CopyDetail({CopyProgress::kRunning, "/mnt/media", 3 * kMiB / 2, 40 * kMiB, ""}),
         "copying: 5 s, 1.5 MiB of 40.0 MiB (3%)"},
        {"copying", 5, CopyDetail({CopyProgress::kRunning, "/mnt/media", 0, 0, ""}), "copying: 5 s, 0 B of 0 B"},
        // Logs that grew while they were copied.
        {"copying", 5, CopyDetail({CopyProgress::kDone, "/mnt/media", 120, 100, ""}),
         "copying: 5 s, 120 B of 100 B (100%)"},
        {"copying", 5, CopyDetail({CopyProgress::kRunning, "/mnt/media", 99, 100, ""}),
         "copying: 5 s, 99 B of 100 B (99%)"},
        {"copying", 61, "", "copying: 1 min 01 s"},
    };
    for (const auto& c : kLines) {
        EXPECT_EQ(ProgressLine(c.what, c.seconds, c.detail), c.want);
    }
}

TEST(WorkProgress, ReadsTheCopyStatusOfTheService)
{
    const struct {
        const char* reply;
        int want;
        CopyProgress::State state;
        const char* path;
        uint64_t bytes;
        uint64_t total;
        const char* reason;
    } kCases[] = {
        {"Copy:none\n", 0, CopyProgress::kNone, "", 0, 0, ""},
        {"Copy:running\nPath:/mnt/media\nBytes:52428800\nTotal:104857600\n", 0, CopyProgress::kRunning, "/mnt/media",
         52428800, 104857600, ""},
        {"Copy:done\nPath:/mnt/media\nBytes:10\nTotal:10\n", 0, CopyProgress::kDone, "/mnt/media", 10, 10, ""},
        {"Copy:failed\nPath:/mnt/media\nBytes:0\nTotal:7\nReason:/mnt/media/log: a file is in the way of the "
         "directory; kept\n",
         0, CopyProgress::kFailed, "/mnt/media", 0, 7, "/mnt/media/log: a file is in the way of the directory; kept"},
        {"Copy:done\nPath:/mnt/my media\nBytes:18446744073709551615\nTotal:1\n", 0, CopyProgress::kDone,
         "/mnt/my media", UINT64_MAX, 1, ""},
        // The last line without its line feed, and a blank line among them.
        {"Copy:done\nPath:/mnt/media\n\nBytes:3\nTotal:4", 0, CopyProgress::kDone, "/mnt/media", 3, 4, ""},
        // Not a copy status: *out stays as it was.
        {"\nCopy:done\nPath:/mnt/media\nBytes:3\nTotal:4\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"success\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"cmd error\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"Copy:paused\nPath:/mnt/media\nBytes:1\nTotal:2\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"Copy:running\nPath:/mnt/media\nTotal:2\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"Copy:running\nPath:/mnt/media\nBytes:12x\nTotal:2\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"Copy:running\nPath:/mnt/media\nBytes:-1\nTotal:2\n", -1, CopyProgress::kRunning, "kept", 1, 2, ""},
        {"Copy:running\nPath:/mnt/media\nBytes:18446744073709551616\nTotal:2\n", -1, CopyProgress::kRunning, "kept",
         1, 2, ""},
    };
    for (const auto& c : kCases) {
        CopyProgress got;
        got.state = CopyProgress::kRunning;
        got.path = "kept";
        got.bytes = 1;
        got.total = 2;
        EXPECT_EQ(ParseCopyProgress(c.reply, &got), c.want) << "reply: " << c.reply;
        EXPECT_EQ(got.state, c.state) << "reply: " << c.reply;
        EXPECT_EQ(got.path, c.path) << "reply: " << c.reply;
        EXPECT_EQ(got.bytes, c.bytes) << "reply: " << c.reply;
        EXPECT_EQ(got.total, c.total) << "reply: " << c.reply;
        EXPECT_EQ(got.reason, c.reason) << "reply: " << c.reply;
    }
}

TEST(WorkProgress, CopyPathsAsTheServiceKeepsThem)
{
    const struct {
        const char* status;
        const char* given;
        bool same;
    } kCases[] = {
        {"/mnt/media", "/mnt/media", true},
        {"/mnt/media/logs", "/mnt/media/Logs", true},  // the service lower-cases the command
        {"/mnt/media/", "/mnt/media", true},
        {"/mnt/media", "/mnt/media//", true},
        {"/", "/", true},
        {"/mnt/media", "/mnt/medi", false},
        {"/mnt/media/a", "/mnt/media", false},
        {"", "/mnt/media", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SameCopyPath(c.status, c.given), c.same) << c.status << " / " << c.given;
    }
}

// A private directory as the service makes it for the archive `archive`
// (mkdtemp of the crash-safe template), with `bytes` of archive in it, or
// none yet; its time `age` seconds in the past.
std::string PrivateDir(const std::string& archive, const std::string* bytes, int age)
{
    std::string dir = TemporaryTemplate(archive);
    EXPECT_NE(mkdtemp(&dir[0]), nullptr);
    if (bytes != nullptr) {
        WriteFile(dir + "/" + archive.substr(archive.rfind('/') + 1), *bytes);
    }
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age;
    times[1] = times[0];
    EXPECT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    return dir;
}

TEST(WorkProgress, ArchiveProbeFindsTheGrowingArchiveBesideTheLogDirectory)
{
    TempDir root;
    const std::string data = root.at("data");
    WriteFile(data + "/log/kern.log", std::string(3000, 'k'));
    WriteFile(data + "/log/sub/user.log", std::string(72, 'u'));
    const std::string log_dir = data + "/log/";
    PackageProbe probe(log_dir);
    uint64_t bytes = 7;

    // Nothing beside the logs but look-alikes.
    const std::string old_bytes(100, 'o');
    const std::string other_bytes(900, 'x');
    PrivateDir(data + "/logs-20261221120000.gz", &other_bytes, 0);  // another directory's archive
    PrivateDir(data + "/log-2026122112.gz", &other_bytes, 0);        // not a stamp of the service
    MakeDirs(data + "/log-20261221120000.gz.tmp/");                  // not its mark
    WriteFile(data + "/log-20261221120000.gz.tmp/log-20261221120000.gz", other_bytes);
    WriteFile(data + "/log-20261221120000.gz", other_bytes);          // a finished archive
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(log_dir, &bytes), -1);
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(PackageDetail(probe.Measure()), "3.0 KiB of logs");

    // A crash left an old one behind; tar has not yet begun in the new one.
    PrivateDir(data + "/log-20261220080000.gz", &old_bytes, 3600);
    std::string current = PrivateDir(data + "/log-20261221120500.gz", nullptr, 0);
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(log_dir, &bytes), 0);
    EXPECT_EQ(bytes, 100u) << "the one with an archive in it";

    // tar writes: the newest one with an archive is the one under way,
    // found with or without the log directory's trailing slash.
    WriteFile(current + "/log-20261221120500.gz", std::string(1536, 'a'));
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(log_dir, &bytes), 0);
    EXPECT_EQ(bytes, 1536u);
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(data + "/log", &bytes), 0);
    EXPECT_EQ(bytes, 1536u);
    EXPECT_EQ(PackageDetail(probe.Measure()), "archive 1.5 KiB of 3.0 KiB logs");

    // A link named like one is not the service's: never followed.
    std::string planted = TemporaryTemplate(data + "/log-20261221130000.gz");
    planted.replace(planted.size() - 6, 6, "zzzzzz");
    MakeDirs(root.at("elsewhere"));
    WriteFile(root.at("elsewhere/log-20261221130000.gz"), std::string(5000, 'l'));
    ASSERT_EQ(symlink(root.at("elsewhere").c_str(), planted.c_str()), 0);
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(log_dir, &bytes), 0);
    EXPECT_EQ(bytes, 1536u);

    // Renamed out and its directory gone: written; the old one is no longer
    // newer than anything, but is all that is left.
    ASSERT_EQ(rename((current + "/log-20261221120500.gz").c_str(), (data + "/log-20261221120500.gz").c_str()), 0);
    ASSERT_EQ(rmdir(current.c_str()), 0);
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(log_dir, &bytes), 0);
    EXPECT_EQ(bytes, 100u);
    ASSERT_EQ(RunShell("rm -rf " + data + "/log-20261220080000.gz.*"), 0);
    EXPECT_EQ(PackageDetail(probe.Measure()), "archive written, finishing");

    EXPECT_EQ(PackageProbe::GrowingArchiveBytes(root.at("missing/log/"), &bytes), -1);
    EXPECT_EQ(PackageProbe::GrowingArchiveBytes("log", &bytes), -1);
}

TEST(WorkProgress, TicksAtOnceAndUntilStopped)
{
    std::atomic<int> ticks{0};
    {
        WorkProgress progress([&] { ++ticks; }, 20);
        for (int i = 0; i < 200 && ticks < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(ticks.load(), 3);
        progress.Stop();
        int stopped = ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(ticks.load(), stopped) << "a tick after Stop";
    }
    // Ended at once, within its first long period: Stop does not wait the
    // period out (the test would hang here), and no second tick comes.
    std::atomic<int> once{0};
    {
        WorkProgress progress([&] { ++once; }, 3600 * 1000);
    }
    EXPECT_LE(once.load(), 1);
}

}  // namespace
