#include "WorkProgress.h"

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileWriter.h"
#include "TreeCopy.h"

namespace {

const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
// "-YYYYMMDDhhmmss.gz": what the service puts behind the log directory's name.
const size_t kStampDigits = 14;
const char kArchiveEnd[] = ".gz";

// The checked decimal number of `text`, digits only. False on anything else
// or an overflow, with *value untouched.
bool ParseCount(const std::string& text, uint64_t* value)
{
    if (text.empty()) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With v at
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while for a digit 6 the
        // limit drops to 1844674407370955160 and the text is refused.
        if (v > (UINT64_MAX - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// The part of a directory name that the service's private directory adds
// behind the archive's name, as its template gives it: a fixed mark, then
// the letters and digits mkdtemp chose in place of the X's.
struct TemporaryMark {
    std::string fixed;
    size_t random = 0;
};

TemporaryMark PrivateDirMark()
{
    // The one-letter name is only a placeholder that substr(1) cuts off again, which relies on the
    // template starting with the name it is given. Taking the mark from TemporaryTemplate keeps
    // this search in step with the names it produces.
    std::string tail = TemporaryTemplate("a").substr(1);
    TemporaryMark mark;
    while (!tail.empty() && tail.back() == 'X') {
        tail.pop_back();
        ++mark.random;
    }
    mark.fixed = tail;
    return mark;
}

// Whether `name` is "<base>-YYYYMMDDhhmmss.gz" followed by the mark; then
// *archive is the archive's name inside.
bool IsPrivateDirName(const std::string& name, const std::string& base, const TemporaryMark& mark,
                      std::string* archive)
{
    const std::string end = kArchiveEnd;
    size_t archive_size = base.size() + 1 + kStampDigits + end.size();
    // The exact length comes first: every index and compare below relies on it to stay inside
    // `name`. For a base of 3 characters the archive part takes 3 + 1 + 14 + 3 = 21.
    if (name.size() != archive_size + mark.fixed.size() + mark.random) {
        return false;
    }
    if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '-') {
        return false;
    }
    for (size_t i = base.size() + 1; i < base.size() + 1 + kStampDigits; ++i) {
        if (!isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    if (name.compare(archive_size - end.size(), end.size(), end) != 0 ||
        name.compare(archive_size, mark.fixed.size(), mark.fixed) != 0) {
        return false;
    }
    for (size_t i = archive_size + mark.fixed.size(); i < name.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    *archive = name.substr(0, archive_size);
    return true;
}

// Strictly later by modification time, nanoseconds deciding within the same second. Equal times
// give false, so the entry found first is kept.
bool Newer(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) {
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    }
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

// Sizes below 1024 stay whole bytes; above that one decimal is shown, so 1536 gives "1.5 KiB".
// 1048524 bytes still read "1023.9 KiB", one more byte reads "1.0 MiB". The last unit has no upper
// limit.
std::string ProgressBytes(uint64_t bytes)
{
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    const size_t last = sizeof kUnits / sizeof kUnits[0] - 1;
    // 1023.96 KiB would read "1024.0 KiB": go up a unit before rounding does.
    while (unit < last && value >= 1023.95) {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Fractions are cut, not rounded, and a negative time counts as 0. 59.9 gives "59 s", 125 gives "2
// min 05 s", and 3725 gives "1 h 02 min", with the seconds dropped.
std::string ProgressElapsed(double seconds)
{
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[64];
    if (s < 60) {
        snprintf(text, sizeof text, "%ld s", s);
    } else if (s < 3600) {
        snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    } else {
        snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s % 3600 / 60);
    }
    return text;
}

// A negative `seconds` means that no time is shown. The comma appears only between a time and a
// detail: "copy: 5 s, x", "copy: x", "copy: 5 s" or just "copy:".
std::string ProgressLine(const std::string& what, double seconds, const std::string& detail)
{
    std::string line = what + ":";
    if (seconds >= 0) {
        line += " " + ProgressElapsed(seconds);
        if (!detail.empty()) {
            line += ",";
        }
    }
    if (!detail.empty()) {
        line += " " + detail;
    }
    return line;
}

std::string PackageDetail(const PackageMeasure& m)
{
    // The archive in sight has to be tested first: archive_seen is set then as well, and would
    // report the work as finishing too early.
    if (m.archive_now) {
        return "archive " + ProgressBytes(m.archive_bytes) + " of " + ProgressBytes(m.log_bytes) + " logs";
    }
    if (m.archive_seen) {
        return "archive written, finishing";
    }
    return ProgressBytes(m.log_bytes) + " of logs";
}

namespace {

// The reply's next line from *pos on, without its line feed; false after
// the last one. No string stream: korvanectl links this file, and a stream
// would bring the C++ runtime's locale and stream code into every one of
// its starts.
bool NextLine(const std::string& text, size_t* pos, std::string* line)
{
    if (*pos >= text.size()) {
        return false;
    }
    size_t end = text.find('\n', *pos);
    if (end == std::string::npos) {
        end = text.size();
    }
    line->assign(text, *pos, end - *pos);
    *pos = end + 1;
    return true;
}

}  // namespace

int ParseCopyProgress(const std::string& reply, CopyProgress* out)
{
    size_t pos = 0;
    std::string line;
    if (!NextLine(reply, &pos, &line) || line.compare(0, 5, "Copy:") != 0) {
        return -1;
    }
    CopyProgress c;
    std::string state = line.substr(5);
    if (state == "none") {
        *out = c;
        return 0;
    }
    if (state == "running") {
        c.state = CopyProgress::kRunning;
    } else if (state == "done") {
        c.state = CopyProgress::kDone;
    } else if (state == "failed") {
        c.state = CopyProgress::kFailed;
    } else {
        return -1;
    }
    bool have_bytes = false;
    bool have_total = false;
    while (NextLine(reply, &pos, &line)) {
        if (line.compare(0, 5, "Path:") == 0) {
            c.path = line.substr(5);
        } else if (line.compare(0, 6, "Bytes:") == 0) {
            have_bytes = ParseCount(line.substr(6), &c.bytes);
        } else if (line.compare(0, 6, "Total:") == 0) {
            have_total = ParseCount(line.substr(6), &c.total);
        } else if (line.compare(0, 7, "Reason:") == 0) {
            c.reason = line.substr(7);
        }
    }
    if (!have_bytes || !have_total) {
        return -1;
    }
    *out = c;
    return 0;
}

std::string CopyDetail(const CopyProgress& c)
{
    std::string detail = ProgressBytes(c.bytes) + " of " + ProgressBytes(c.total);
    // Without a total there is no percentage, which also avoids dividing by zero. The share is
    // cut, so 999 of 1000 bytes is 99% and 100% appears only once all bytes are there; long double
    // keeps the product from overflowing 64 bits.
    if (c.total > 0) {
        // The logs may grow while they are copied: never more than all.
        uint64_t share = c.bytes >= c.total
                             ? 100
                             : static_cast<uint64_t>(static_cast<long double>(c.bytes) * 100 / c.total);
        detail += " (" + std::to_string(share) + "%)";
    }
    return detail;
}

// Paths match regardless of letter case and trailing slashes: "/Media/Usb/" equals "/media/usb". A
// lone "/" is kept. This compares text only; links and ".." are not resolved.
bool SameCopyPath(const std::string& status_path, const std::string& given)
{
    auto key = [](std::string path) {
        for (char& c : path) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    return key(status_path) == key(given);
}

CopyVerdict JudgeCopy(const std::string& reply, const std::string& dest, CopyProgress* copy, std::string* failure)
{
    // The order matters. Nothing in *copy may be used until parsing succeeds, and the path is
    // compared before the outcome, so that another copy's success or failure is not taken for this
    // one's. *failure is written only when the verdict is kOver.
    if (ParseCopyProgress(reply, copy) != 0) {
        *failure = "the service's copy status cannot be read";
    } else if (copy->state == CopyProgress::kNone) {
        *failure = "the service has no copy on record (was it restarted?)";
    } else if (!SameCopyPath(copy->path, dest)) {
        // A copy started since is the one the service reports now.
        *failure = "another copy, to " + copy->path + ", was started meanwhile; this one is no longer watched";
    } else if (copy->state == CopyProgress::kFailed) {
        *failure = copy->reason.empty() ? "incomplete" : copy->reason;
    } else {
        return copy->state == CopyProgress::kDone ? CopyVerdict::kDone : CopyVerdict::kRunning;
    }
    return CopyVerdict::kOver;
}


PackageProbe::PackageProbe(const std::string& log_dir) : m_log_dir(log_dir)
{
    // Measured once, so the log size shown stays the same through all later reports.
    m_measure.log_bytes = TreeBytes(log_dir);
}

PackageMeasure PackageProbe::Measure()
{
    uint64_t bytes = 0;
    m_measure.archive_now = GrowingArchiveBytes(m_log_dir, &bytes) == 0;
    m_measure.archive_bytes = m_measure.archive_now ? bytes : 0;
    // Stays set once an archive was seen. That is how a later measurement without one is told from
    // packaging that has not reached the archive yet.
    m_measure.archive_seen = m_measure.archive_seen || m_measure.archive_now;
    return m_measure;
}

std::string PackageProbe::NewestArchive(const std::string& log_dir)
{
    std::string dir = log_dir;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash + 1 >= dir.size()) {
        return "";
    }
    std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
    const std::string prefix = dir.substr(slash + 1) + "-";
    const size_t kStampLen = 14;
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        (void) close(fd);
        return "";
    }
    std::string newest;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != prefix.size() + kStampLen + 3 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 3, 3, ".gz") != 0 ||
            name.find_first_not_of("0123456789", prefix.size()) != prefix.size() + kStampLen) {
            continue;
        }
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && name > newest) {
            newest = name;
        }
    }
    closedir(d);
    return newest.empty() ? "" : (parent == "/" ? "" : parent) + "/" + newest;
}

// Finds the archive through its private directory, which lies next to the log directory. Returns
// -1, with *bytes untouched, when there is none or the parent cannot be read.
int PackageProbe::GrowingArchiveBytes(const std::string& log_dir, uint64_t* bytes)
{
    std::string dir = log_dir;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    size_t slash = dir.rfind('/');
    // Splits "/data/log/" into parent "/data" and base "log". A bare "log" has no parent to search
    // and "/" has no name to match, so both are refused.
    if (slash == std::string::npos || slash + 1 >= dir.size()) {
        return -1;
    }
    std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
    std::string base = dir.substr(slash + 1);
    const TemporaryMark mark = PrivateDirMark();

    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // On success the stream owns fd: the fstatat calls below may use it until closedir, which
    // closes it too.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        (void) close(fd);
        return -1;
    }
    bool found = false;
    struct stat newest {};
    uint64_t size = 0;
    while (dirent* e = readdir(d)) {
        std::string archive;
        if (!IsPrivateDirName(e->d_name, base, mark, &archive)) {
            continue;
        }
        struct stat dir_st;
        struct stat file_st;
        // Nothing below is followed: a link in the way is not the service's.
        if (fstatat(fd, e->d_name, &dir_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(dir_st.st_mode) ||
            fstatat(fd, (std::string(e->d_name) + "/" + archive).c_str(), &file_st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file_st.st_mode)) {
            continue;
        }
        // A crash may have left an older one behind: the newest is the one
        // under way.
        if (!found || Newer(dir_st, newest)) {
            found = true;
            newest = dir_st;
            size = static_cast<uint64_t>(file_st.st_size);
        }
    }
    (void) closedir(d);
    if (!found) {
        return -1;
    }
    *bytes = size;
    return 0;
}

// The thread starts inside the initializer list and Run uses the other members at once, so the
// class must declare them before m_thread. A period below 1 is raised to 1, since a zero wait
// would make Run spin.
WorkProgress::WorkProgress(std::function<void()> tick, int period_ms)
    : m_tick(std::move(tick)), m_period(period_ms > 0 ? period_ms : 1), m_thread(&WorkProgress::Run, this)
{
}

// The thread has to be joined before the members go: destroying a joinable std::thread terminates
// the process.
WorkProgress::~WorkProgress() { Stop(); }

// Waits for a tick in progress to end, and no tick runs after it returns. A later call finds
// nothing to join. The tick itself must not call this, as the thread would then join itself.
void WorkProgress::Stop()
{
    {
        // Set under the lock, so the change cannot fall between Run's check of the flag and its
        // going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void WorkProgress::Run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stop) {
        // The tick runs unlocked, so a slow one does not keep Stop from setting the flag. The
        // first tick comes at once, and the period counts from the end of each tick.
        hold.unlock();
        m_tick();
        hold.lock();
        // The predicate ends the wait early on a stop, even one requested during the tick, and
        // ignores spurious wake-ups.
        m_wake.wait_for(hold, m_period, [this] { return m_stop; });
    }
}
