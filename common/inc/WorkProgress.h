#ifndef KORVANE_WORKPROGRESS_H
#define KORVANE_WORKPROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// How far a long piece of the service's work has got, as the clients on the
// board (korvane-manager, korvanectl) show it while they wait: the texts, and
// what they measure.
//
// A package: the service packs the log directory with tar into a private
// directory beside it and renames the archive out of it when tar is done, so
// the bytes done are the size of that growing archive. It is compressed: the
// text says "archive N of M logs", never a share of the logs.
// A copy: the service counts its bytes itself ("query copylog").

// "512 B", "1.5 KiB", "120.4 MiB", "1.0 GiB": one decimal from KiB on.
std::string ProgressBytes(uint64_t bytes);

// "0 s", "59 s", "1 min 05 s", "1 h 02 min": whole seconds, cut down.
std::string ProgressElapsed(double seconds);

// "WHAT: ELAPSED, DETAIL" ("packing: 12 s, archive 1.5 MiB of 40.0 MiB
// logs"); without the elapsed time for `seconds` < 0 ("packing: archive
// ..."), for a screen that shows the time itself.
std::string ProgressLine(const std::string& what, double seconds, const std::string& detail);

// What a package has got to, measured by PackageProbe::Measure.
struct PackageMeasure {
    uint64_t log_bytes = 0;      // the logs to pack, measured when the probe began
    bool archive_seen = false;   // a growing archive was found, now or before
    bool archive_now = false;    // it is there now
    uint64_t archive_bytes = 0;  // its size, when there now
};

// "40.0 MiB of logs" before the archive shows, "archive 1.5 MiB of 40.0 MiB
// logs" while it grows, "archive written, finishing" once it has left its
// private directory (the service then deletes the logs and restarts rsyslog).
std::string PackageDetail(const PackageMeasure& m);

// The last copy as "query copylog" tells it.
struct CopyProgress {
    enum State { kNone, kRunning, kDone, kFailed } state = kNone;
    std::string path;
    uint64_t bytes = 0;
    uint64_t total = 0;
    std::string reason;  // for kFailed
};

// Reads a reply of "query copylog" ("Copy:running\nPath:...\nBytes:N\n
// Total:M\n", "Reason:..." when failed, "Copy:none\n"). 0, or -1 with *out
// untouched when the reply is not such a status.
int ParseCopyProgress(const std::string& reply, CopyProgress* out);

// "1.5 MiB of 40.0 MiB (3%)"; without the share while nothing is to do.
std::string CopyDetail(const CopyProgress& c);

// Whether the path of a copy status names the destination a client gave:
// the service lower-cases command texts, and a trailing "/" names the same
// directory. False means another copy was started since.
bool SameCopyPath(const std::string& status_path, const std::string& given);

// What a "query copylog" reply says of the copy a client started to `dest`:
// it still runs, it is done, or it is over for this client (failed, gone
// from the service's record, replaced by a later copy, or unreadable), with
// *failure saying why. *copy holds the parsed status.
enum class CopyVerdict { kRunning, kDone, kOver };
CopyVerdict JudgeCopy(const std::string& reply, const std::string& dest, CopyProgress* copy, std::string* failure);

// Measures a package of the log directory `log_dir` ("/mnt/data/log/", as
// "query ap logdir" gives it) from outside the service: the logs once, when
// made, and the archive each time Measure is called.
class PackageProbe {
public:
    explicit PackageProbe(const std::string& log_dir);
    PackageMeasure Measure();

    // The size of the newest archive being written for `log_dir`: the file
    // in the newest "<logdir>-YYYYMMDDhhmmss.gz<temporary mark>" directory
    // beside it that holds one. 0, or -1 with *bytes untouched when none is
    // being written.
    static int GrowingArchiveBytes(const std::string& log_dir, uint64_t* bytes);

    // The newest finished archive of `log_dir` beside it, by its name's
    // time: "<logdir>-YYYYMMDDhhmmss.gz", a regular file. "" when none.
    static std::string NewestArchive(const std::string& log_dir);

private:
    std::string m_log_dir;
    PackageMeasure m_measure;
};

// Calls `tick` on a thread of its own every `period_ms`, the first time at
// once, until Stop (or the destructor). For the progress a client shows while
// its own thread waits for the service. `tick` must not block for long:
// Stop waits for a tick under way.
class WorkProgress {
public:
    WorkProgress(std::function<void()> tick, int period_ms);
    ~WorkProgress();
    void Stop();

private:
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;
    void Run();

    std::function<void()> m_tick;
    std::chrono::milliseconds m_period;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

#endif
