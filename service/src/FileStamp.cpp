#include "FileStamp.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileWriter.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

FileStamp FileStamp::Take(const std::string& path)
{
    struct stat st;
    // Any failure of stat counts as missing, not only ENOENT.
    if (stat(path.c_str(), &st) != 0) {
        FileStamp stamp;
        stamp.path = path;
        return stamp;
    }
    return FromStat(path, st);
}

FileStamp FileStamp::FromStat(const std::string& path, const struct stat& st)
{
    FileStamp stamp;
    stamp.path = path;
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mode = st.st_mode;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

int FileStamp::ReadStamped(const std::string& path, std::string* bytes, FileStamp* stamp)
{
    // Not blocked by a fifo someone laid among the files: its open would
    // wait for a writer, and every client with it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int saved = errno;
        if (saved == ENOENT) {
            // Nothing there: stamped as missing without a second look.
            *stamp = FileStamp();
            stamp->path = path;
        } else {
            *stamp = Take(path);
        }
        errno = saved;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        (void) close(fd);
        *stamp = Take(path);
        errno = saved;
        return -1;
    }
    *stamp = FromStat(path, st);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A fifo, a socket or a device is no file of the rule set: its read
        // could wait for ever or never end.
        (void) close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!ReadLimit::Take(st.st_size)) {
        (void) close(fd);
        errno = EFBIG;
        return -1;
    }
    // A file that changes meanwhile no longer matches its stamp, and is read
    // again by the next command: its size can be trusted.
    return ReadOpenFile(fd, st, true, bytes);
}

bool FileStamp::Unchanged() const
{
    // The fields Take would stamp, compared in place: a kept reading is
    // checked this way before every query, and a stamp of its own would copy
    // the path each time.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return !exists;
    }
    return exists && dev == st.st_dev && ino == st.st_ino && mode == st.st_mode && size == st.st_size &&
           SameTime(mtime, st.st_mtim) && SameTime(ctime, st.st_ctim);
}

// With a change at 10.000 s and a margin of 20 ms, 10.020 s is still too early; one nanosecond
// later passes.
bool FileStamp::Settled(const timespec& when, long margin_ms) const
{
    if (!exists) {
        return true;
    }
    // mtime can be set back by hand, so the later of the two counts.
    long long latest = Nanoseconds(ctime) > Nanoseconds(mtime) ? Nanoseconds(ctime) : Nanoseconds(mtime);
    return latest + static_cast<long long>(margin_ms) * 1000000LL < Nanoseconds(when);
}

bool FileStamp::operator==(const FileStamp& other) const
{
    if (path != other.path || exists != other.exists) {
        return false;
    }
    if (!exists) {
        return true;
    }
    // An equal-sized replacement shows in ino, a restored mtime in ctime.
    return dev == other.dev && ino == other.ino && mode == other.mode && size == other.size &&
           SameTime(mtime, other.mtime) && SameTime(ctime, other.ctime);
}

namespace {

// What is left of this thread's read limit; below 0: none set.
thread_local off_t t_limit_left = -1;
thread_local bool t_limit_exceeded = false;

}  // namespace

ReadLimit::ReadLimit(off_t bytes)
{
    t_limit_left = bytes < 0 ? 0 : bytes;
    t_limit_exceeded = false;
}

ReadLimit::~ReadLimit()
{
    t_limit_left = -1;
    t_limit_exceeded = false;
}

bool ReadLimit::Exceeded() { return t_limit_exceeded; }

bool ReadLimit::Take(off_t size)
{
    if (t_limit_left < 0) {
        return true;
    }
    if (t_limit_exceeded || size > t_limit_left) {
        t_limit_exceeded = true;
        return false;
    }
    t_limit_left -= size;
    return true;
}
