#include "FileStamp.h"

#include <sys/stat.h>

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

FileStamp FileStamp::Take(const std::string& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mode = st.st_mode;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

bool FileStamp::Unchanged() const { return Take(path) == *this; }

bool FileStamp::Settled(const timespec& when, long margin_ms) const
{
    if (!exists) {
        return true;
    }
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
    return dev == other.dev && ino == other.ino && mode == other.mode && size == other.size &&
           SameTime(mtime, other.mtime) && SameTime(ctime, other.ctime);
}
