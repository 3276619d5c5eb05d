#ifndef KORVANE_BENCHSUPPORT_H
#define KORVANE_BENCHSUPPORT_H

// What the benchmark programs share: a clock, the summary of a series of
// rounds, the stand-ins that do the plain version of the service's work
// (a line-by-line read of the board's files, a crash-safe rewrite), child
// processes timed with their peak memory, and the one table they print.
//
// The stand-ins are written here on purpose and use none of the service's
// code: they are the yardstick the service is measured against.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kvbench {

// Monotonic time in microseconds.
double NowUs();
void SleepUs(double us);

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};
// Median, smallest and largest value; all 0 for an empty series.
Stats Summarise(std::vector<double> values);

// The value below which the fraction `q` (0.99) of a series lies: the
// smallest value with at least q of the series at or below it; 0 for an
// empty series.
double Percentile(std::vector<double> values, double q);

// The files a command reads on the board under `root`, in the order the
// service reads them: etc/rsyslog.conf, the included rule files
// (mnt/data/rsyslog.d/*.conf, listing order), the two logrotate files.
std::vector<std::string> BoardConfigFiles(const std::string& root);
// Sleeps until `seconds` have passed since the last change of any of
// `paths`: the service keeps a query's reading of the files for the next
// command only once they have been left alone for two seconds, as a board's
// files are, so the figures wait for that rather than catch a board that was
// laid out a moment ago.
void WaitUntilSettled(const std::vector<std::string>& paths, double seconds);

// Sets the modification time of `path` to now (its status change time moves
// with it), as a rewrite would: a reading of the file taken before no longer
// holds. 0 or -1.
int TouchFile(const std::string& path);

// Stand-in for the service's reading: every line of every file through
// getline. Returns the number of bytes read (so the work is not optimised
// away); when `keep` is not null, the bytes of the file named `keep_path`
// are left in it.
size_t ReadLineByLine(const std::vector<std::string>& files, const std::string& keep_path = "",
                      std::string* keep = nullptr);

// The stand-in's kept reading: the files are read line by line once and
// kept; each Current() stats every file and every directory in `dirs` and
// reads the files again only when one of them changed (inode, size,
// modification or status change time), the way the service re-validates the
// reading it keeps. Returns the bytes of the reading.
class KeptFiles {
public:
    KeptFiles(const std::vector<std::string>& files, const std::vector<std::string>& dirs);
    size_t Current();
    unsigned long Readings() const { return m_readings; }

private:
    struct Stamp {
        bool exists = false;
        ino_t ino = 0;
        off_t size = 0;
        long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
        bool operator==(const Stamp& o) const;
    };
    static Stamp Take(const std::string& path);
    void Read();
    std::vector<std::string> m_paths;  // the files, then the directories
    size_t m_files;
    std::vector<Stamp> m_stamps;
    size_t m_bytes = 0;
    unsigned long m_readings = 0;
};

// The directories a query of the board under `root` looks at besides its
// files: the rule files' include directory.
std::vector<std::string> BoardConfigDirs(const std::string& root);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`: new content put in place the way an editor or the service does
// (no fsync: the rewrite is the change, not its durability). 0 or -1.
int RewriteFile(const std::string& path, const std::string& bytes);

// CPU time used so far by every thread of process `pid`, in microseconds,
// from the scheduler's own account (/proc/PID/task/*/schedstat, nanoseconds);
// -1 when unknown.
double ProcessCpuUs(pid_t pid);

// Stand-in crash-safe writer: temporary file in the same directory, write,
// fsync, rename over the old file, fsync the directory. 0 or -1.
int PlainCrashSafeWrite(const std::string& path, const std::string& bytes);

struct ChildResult {
    int status = -1;        // exit status, -1 when it did not exit normally
    double wall_us = 0;     // from spawn to reaped
    double cpu_us = 0;      // the child's user + system time (wait4's rusage)
    long maxrss_kb = 0;     // peak resident memory of the child
    std::string out;        // its standard output, when asked for
};
// Runs argv[0] (searched in PATH) with `extra_env` ("NAME=value") added to
// the environment; stdin from /dev/null, stderr to /dev/null unless
// `keep_stderr`. Standard output is kept in `out` when `capture`.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                     bool capture = false, bool keep_stderr = false);

// A field of /proc/PID/smaps_rollup in kB ("Private_Dirty"), -1 when unknown.
long SmapsRollupKb(pid_t pid, const std::string& field);
// Number of open descriptors of a process, -1 when unknown.
int OpenFdCount(pid_t pid);
// The pid in a pid file, or -1.
pid_t ReadPidFile(const std::string& path);

std::string ReadFileOrEmpty(const std::string& path);
bool WriteFileOrDie(const std::string& path, const std::string& bytes);

// One row of the result table. A row without a goal (met < 0) is an anchor
// or a reference figure; `ratio` < 0 prints as "-".
struct Row {
    std::string figure;
    std::string unit;  // "us", "ms", "KiB", "B", "/s", "%", "x", "fds"
    Stats stats;
    double ratio = -1;
    std::string goal;
    int met = -1;  // 1 met, 0 missed, -1 not judged
};

class Table {
public:
    void Add(const Row& row);
    // Prints the table; with `judge` false the ratio is shown and the
    // verdict column says "-".
    void Print(bool judge) const;
    // Number of judged rows that missed their goal.
    int Missed() const;

private:
    std::vector<Row> m_rows;
};

// "12.3", "1 234" and the like, scaled to the unit.
std::string FormatValue(double v, const std::string& unit);

}  // namespace kvbench

#endif
