#ifndef KORVANE_FILESTAMP_H
#define KORVANE_FILESTAMP_H

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// What a file or directory looked like when it was read, enough to tell with
// one stat whether it may have changed since: a rewrite, a rename over it, an
// entry added to a directory, a file appearing or going away all change the
// stamp. The status change time moves on every change and cannot be set back
// from user space, so a file changed since counts as changed, unless the
// change fell within the same tick of the file system's clock as the read:
// Settled tells whether the stamp is old enough to rule that out.
struct FileStamp {
    std::string path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    off_t size = 0;
    timespec mtime = {0, 0};
    timespec ctime = {0, 0};

    // Stats `path` (following links, as reading it does).
    static FileStamp Take(const std::string& path);
    // The stamp of `path` from what fstat said of it once opened.
    static FileStamp FromStat(const std::string& path, const struct stat& st);
    // Reads the whole file at `path` into *bytes and stamps it from the
    // opened file, before its first byte is read: one open and one fstat
    // where a stat and then a read would look the path up twice. 0, or -1
    // with errno kept and *bytes untouched; *stamp is set either way (a path
    // that cannot be opened is stamped as Take does).
    static int ReadStamped(const std::string& path, std::string* bytes, FileStamp* stamp);
    // Whether the path still looks exactly as stamped.
    bool Unchanged() const;
    // Whether the last change of the stamped file lies more than `margin_ms`
    // before `when` (a missing file is always settled).
    bool Settled(const timespec& when, long margin_ms) const;
    bool operator==(const FileStamp& other) const;
};

// A limit on the bytes ReadStamped reads on this thread while the object
// lives, for a reading that must stay short (a query answered on the thread
// that took it in, which also serves other clients). A file larger than what
// is left of the limit is not read: ReadStamped returns -1 with errno EFBIG
// (the stamp set as usual) and the limit counts as exceeded; the reading is
// then to be given up and done where it may take long. Not nested.
class ReadLimit {
public:
    explicit ReadLimit(off_t bytes);
    ~ReadLimit();
    ReadLimit(const ReadLimit&) = delete;
    ReadLimit& operator=(const ReadLimit&) = delete;
    // Whether a file was refused under the limit set on this thread.
    static bool Exceeded();
    // Called by ReadStamped with the size of the file it opened: true when
    // it may be read (no limit, or within it, which then counts it).
    static bool Take(off_t size);
};

#endif
