#include "TreeCopy.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SafeDir.h"

namespace {

const char kTemporaryMarker[] = ".korvane-";
const size_t kTemporaryRandom = 6;
const int kTemporaryTries = 100;
// Long names are cut for their temporary so that it still fits NAME_MAX.
const size_t kTemporaryNameMax = NAME_MAX - (sizeof kTemporaryMarker - 1) - kTemporaryRandom;
const size_t kCopyBuffer = 65536;
// Written-back as the copy goes: every this many bytes of a file its
// writeback is started, so that the device writes while the copy reads on,
// and the sync at the end of the file finds little left to write.
const uint64_t kWritebackStep = 8u << 20;
// Files of one directory kept open, written but not yet synced, at most:
// their syncs then share the journal's commits.
const size_t kPendingFiles = 32;

TreeCopySync DefaultSync()
{
    return [](int fd) { return fsync(fd); };
}

std::mutex g_sync_lock;
TreeCopySync& SyncCall()
{
    static TreeCopySync call = DefaultSync();
    return call;
}

int SyncFd(int fd)
{
    TreeCopySync call;
    {
        std::lock_guard<std::mutex> hold(g_sync_lock);
        call = SyncCall();
    }
    return call(fd);
}

// Closes the descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            (void) close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now, for the caller to see the result.
    int Close()
    {
        int fd = m_fd;
        m_fd = -1;
        return close(fd);
    }
    // Hands the descriptor over to the caller.
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Six characters from letters and digits. The name has to be new rather than secret, because the
// callers create it exclusively and try again when it is taken.
std::string RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[kTemporaryRandom];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Early at boot: the name need only be new, O_EXCL makes it ours.
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The counter tells apart two calls in one process that read the same nanoseconds.
        unsigned long mix = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^
                            (static_cast<unsigned long>(counter++) << 40);
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
            // The low bits of such a multiply-and-add sequence repeat after short periods, so
            // higher ones are taken.
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    std::string s;
    for (unsigned char b : bytes) {
        // 256 is 4 * 62 + 8, so the first eight characters come up slightly more often, which does
        // no harm to a name that need only be new.
        s += kChars[b % (sizeof kChars - 1)];
    }
    return s;
}

// With a NAME_MAX of 255, up to 240 bytes of the name are kept; the 9 of the marker and the 6
// random ones fill the rest.
std::string TemporaryName(const std::string& name)
{
    return name.substr(0, kTemporaryNameMax) + kTemporaryMarker + RandomSuffix();
}

// The names in an open directory, "." and ".." left out. Read whole before
// anything is changed, so that entries the copy adds are never met.
int ListNames(int dir_fd, std::vector<std::string>* names)
{
    // closedir closes the descriptor its stream was made from, and the caller still needs dir_fd
    // for its own calls, so the stream gets a duplicate.
    int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        int saved = errno;
        if (fd >= 0) {
            (void) close(fd);
        }
        errno = saved;
        return -1;
    }
    // A duplicate shares its read position with the original; without the rewind, a second listing
    // of the same descriptor would start where the first one ended.
    rewinddir(d);
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names->push_back(e->d_name);
        }
        errno = 0;
    }
    int saved = errno;
    (void) closedir(d);
    errno = saved;
    return saved == 0 ? 0 : -1;
}

int CopyBytes(int in, int out, std::atomic<uint64_t>* bytes_done)
{
    std::vector<char> buf(kCopyBuffer);
    uint64_t written = 0;
    uint64_t started = 0;
    for (;;) {
        if (written - started >= kWritebackStep) {
            // Only a start: the sync of the file is what counts, and a file
            // system without it loses nothing.
            (void) sync_file_range(out, static_cast<off64_t>(started), static_cast<off64_t>(written - started),
                                   SYNC_FILE_RANGE_WRITE);
            started = written;
        }
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 ? 0 : -1;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                return -1;
            }
            done += w;
            written += static_cast<uint64_t>(w);
            if (bytes_done != nullptr) {
                *bytes_done += static_cast<uint64_t>(w);
            }
        }
    }
}

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept: "/a/b//" becomes "/a/b", but "//" becomes "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// "/srv/data/" gives "data". "/" gives an empty string, which CopyTree refuses.
std::string LastComponent(const std::string& path)
{
    std::string trimmed = WithoutTrailingSlashes(path);
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name)
{
    std::string d = WithoutTrailingSlashes(dir);
    // The root already ends in a slash, so "/" and "etc" make "/etc" rather than "//etc".
    return d == "/" ? d + name : d + "/" + name;
}

// Copies one tree; every call works on descriptors of directories it opened
// itself without following a link, so whatever is renamed or planted around
// it meanwhile, it writes into no other place.
class TreeCopier {
public:
    TreeCopier(std::string* failures, const struct stat& source, std::atomic<uint64_t>* bytes_done = nullptr)
        : m_failures(failures), m_source(source), m_bytes_done(bytes_done)
    {
    }
    bool failed() const { return m_failed; }

    // Notes the failure and returns, leaving the caller to skip that entry. The flag is never
    // reset, so a single failure makes CopyTree return -1 even when no text is collected.
    void Fail(const std::string& path, const std::string& why)
    {
        m_failed = true;
        if (m_failures != nullptr) {
            *m_failures += path + ": " + why + "\n";
        }
    }
    void Fail(const std::string& path, const char* what, int err) { Fail(path, std::string(what) + ": " + strerror(err)); }

    // Copies the directory into dest_parent/name. Returns true when it made
    // that directory, so that the parent's entry is synced too.
    bool CopyDirectory(int src_fd, const std::string& src_path, int dest_parent, const std::string& name,
                       const std::string& dest_path, mode_t mode)
    {
        bool made = false;
        Fd dest(OpenDestinationDirectory(dest_parent, name, dest_path, mode, &made));
        if (dest.get() < 0) {
            return made;
        }
        Pending pending(dest.get());
        struct stat st;
        if (fstat(dest.get(), &st) != 0) {
            Fail(dest_path, "stat", errno);
            return made;
        }
        if (!m_have_top) {
            if (st.st_dev == m_source.st_dev && st.st_ino == m_source.st_ino) {
                Fail(dest_path, "is the source itself; not copied");
                return made;
            }
            m_top_dev = st.st_dev;
            m_top_ino = st.st_ino;
            m_have_top = true;
        }
        std::vector<std::string> names;
        if (ListNames(src_fd, &names) != 0) {
            Fail(src_path, "read", errno);
        } else {
            for (const std::string& n : names) {
                CopyEntry(src_fd, Join(src_path, n), &pending, n, Join(dest_path, n));
            }
        }
        Settle(&pending);
        // The entries put in (files renamed, links, directories made) last
        // only once the directory itself is written.
        if ((made || pending.changed) && SyncFd(dest.get()) != 0) {
            Fail(dest_path, "sync", errno);
        }
        return made;
    }

    // Syncs the directory `fd` that CopyDirectory made an entry in.
    void SyncParent(int fd, const std::string& path)
    {
        if (SyncFd(fd) != 0) {
            Fail(path, "sync", errno);
        }
    }

private:
    // A file written under its temporary name, not yet synced and renamed.
    struct File {
        int fd;
        std::string tmp;
        std::string name;
        std::string dest_path;
    };
    // What one destination directory waits for: its files to be synced and
    // renamed, and whether any entry was put in.
    struct Pending {
        explicit Pending(int dir_fd) : dir(dir_fd) {}
        ~Pending()
        {
            for (const File& f : files) {
                (void) close(f.fd);
            }
        }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        int dir;
        std::vector<File> files;
        bool changed = false;
    };

    // Syncs every written file and only then gives it its name: a name in
    // the copy always holds the whole file, and no sync waits for the next
    // file to be read. A file that cannot be synced is removed and reported.
    void Settle(Pending* pending)
    {
        for (File& f : pending->files) {
            int fd = f.fd;
            f.fd = -1;
            int ret = SyncFd(fd);
            int saved = errno;
            if (close(fd) != 0 && ret == 0) {
                ret = -1;
                saved = errno;
            }
            if (ret != 0) {
                (void) unlinkat(pending->dir, f.tmp.c_str(), 0);
                Fail(f.dest_path, "sync", saved);
                continue;
            }
            if (Rename(pending->dir, f.tmp, f.name, f.dest_path)) {
                pending->changed = true;
            }
        }
        pending->files.clear();
    }

    void CopyEntry(int src_fd, const std::string& src_path, Pending* pending, const std::string& name,
                   const std::string& dest_path)
    {
        int dest_fd = pending->dir;
        struct stat st;
        if (fstatat(src_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail(src_path, "stat", errno);
        } else if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == m_top_dev && st.st_ino == m_top_ino) {
                Fail(src_path, "is the copy itself; not copied into itself");
                return;
            }
            Fd sub(openat(src_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0) {
                Fail(src_path, "open", errno);
                return;
            }
            if (CopyDirectory(sub.get(), src_path, dest_fd, name, dest_path, st.st_mode)) {
                pending->changed = true;
            }
        } else if (S_ISREG(st.st_mode)) {
            CopyRegular(src_fd, src_path, pending, name, dest_path, st.st_mode);
        } else if (S_ISLNK(st.st_mode)) {
            if (CopyLink(src_fd, src_path, dest_fd, name, dest_path)) {
                pending->changed = true;
            }
        } else {
            Fail(src_path, "neither file, directory nor link; not copied");
        }
    }

    // The directory the copy goes into, made when missing. A link, FIFO,
    // socket or device node in its place is not entered: it is removed and a
    // real directory made. O_NOFOLLOW refuses a link planted after the check.
    int OpenDestinationDirectory(int parent, const std::string& name, const std::string& path, mode_t mode,
                                 bool* made)
    {
        struct stat st;
        bool make = false;
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) {
                Fail(path, "a file is in the way of the directory; kept");
                return -1;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (unlinkat(parent, name.c_str(), 0) != 0) {
                    Fail(path, "remove what is in the way", errno);
                    return -1;
                }
                make = true;
            }
        } else if (errno == ENOENT) {
            make = true;
        } else {
            Fail(path, "stat", errno);
            return -1;
        }
        if (make && mkdirat(parent, name.c_str(), mode & 0777) != 0) {
            Fail(path, "mkdir", errno);
            return -1;
        }
        *made = make;
        int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Fail(path, "open", errno);
        }
        return fd;
    }

    // Written under a fresh exclusive name and renamed over `name`: whatever
    // non-directory is there (a link, a FIFO, a device node, an old copy) is
    // replaced, never opened.
    void CopyRegular(int src_fd, const std::string& src_path, Pending* pending, const std::string& name,
                     const std::string& dest_path, mode_t mode)
    {
        int dest_fd = pending->dir;
        // O_NONBLOCK: a FIFO swapped in after the check does not stall the copy.
        Fd in(openat(src_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (in.get() < 0 || fstat(in.get(), &st) != 0) {
            Fail(src_path, "open", errno);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            Fail(src_path, "changed into something else while copied; not copied");
            return;
        }
        std::string tmp;
        int fd = -1;
        for (int i = 0; i < kTemporaryTries && fd < 0; ++i) {
            tmp = TemporaryName(name);
            // The umask applies, as it does to what cp creates.
            fd = openat(dest_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        Fd out(fd);
        if (out.get() < 0) {
            Fail(dest_path, "create a temporary file", errno);
            return;
        }
        if (CopyBytes(in.get(), out.get(), m_bytes_done) != 0) {
            int saved = errno;
            (void) unlinkat(dest_fd, tmp.c_str(), 0);
            Fail(dest_path, "write", saved);
            return;
        }
        // The rest of the file goes to the device now, while the next ones
        // are read; Settle waits for it.
        (void) sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        pending->files.push_back({out.Release(), tmp, name, dest_path});
        if (pending->files.size() >= kPendingFiles) {
            Settle(pending);
        }
    }

    // A link in the source is copied as a link with the same text. True when
    // it is in place.
    bool CopyLink(int src_fd, const std::string& src_path, int dest_fd, const std::string& name,
                  const std::string& dest_path)
    {
        char target[PATH_MAX];
        ssize_t n = readlinkat(src_fd, name.c_str(), target, sizeof target);
        if (n < 0 || static_cast<size_t>(n) == sizeof target) {
            Fail(src_path, "read link", n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        std::string text(target, static_cast<size_t>(n));
        std::string tmp;
        int ret = -1;
        for (int i = 0; i < kTemporaryTries && ret != 0; ++i) {
            tmp = TemporaryName(name);
            ret = symlinkat(text.c_str(), dest_fd, tmp.c_str());
            if (ret != 0 && errno != EEXIST) {
                break;
            }
        }
        if (ret != 0) {
            Fail(dest_path, "create a temporary link", errno);
            return false;
        }
        return Rename(dest_fd, tmp, name, dest_path);
    }

    // A directory in the way makes renameat fail: it is kept and reported.
    bool Rename(int dest_fd, const std::string& tmp, const std::string& name, const std::string& dest_path)
    {
        if (renameat(dest_fd, tmp.c_str(), dest_fd, name.c_str()) != 0) {
            int saved = errno;
            (void) unlinkat(dest_fd, tmp.c_str(), 0);
            Fail(dest_path, "put in place", saved);
            return false;
        }
        return true;
    }

    // May be null, as may m_bytes_done; the caller owns both, and they must outlive the copier.
    std::string* m_failures;
    struct stat m_source;
    std::atomic<uint64_t>* m_bytes_done;
    bool m_failed = false;
    bool m_have_top = false;
    // Device and inode of the top of the copy, meaningful once m_have_top is set. CopyDirectory
    // sets them before it reaches any CopyEntry call.
    dev_t m_top_dev = 0;
    ino_t m_top_ino = 0;
};

// Empties a directory but leaves the directory itself to the caller. A failure does not stop the
// rest from being removed; errno ends as that of the first one.
int RemoveContents(int dir_fd)
{
    std::vector<std::string> names;
    if (ListNames(dir_fd, &names) != 0) {
        return -1;
    }
    int first_error = 0;
    for (const std::string& n : names) {
        struct stat st;
        int ret = fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (ret == 0 && S_ISDIR(st.st_mode)) {
            Fd sub(openat(dir_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ret = sub.get() >= 0 ? RemoveContents(sub.get()) : -1;
            // A directory can be removed only when empty, so one whose content partly stayed is
            // left and its error passed up.
            if (ret == 0) {
                ret = unlinkat(dir_fd, n.c_str(), AT_REMOVEDIR);
            }
        } else if (ret == 0) {
            ret = unlinkat(dir_fd, n.c_str(), 0);
        }
        // An entry that someone else removed in the meantime is gone as wanted, and is no failure.
        if (ret != 0 && errno != ENOENT && first_error == 0) {
            first_error = errno;
        }
    }
    errno = first_error;
    return first_error == 0 ? 0 : -1;
}

}  // namespace

int CopyTreeAt(int source_fd, const std::string& source, int dest_fd, const std::string& dest_dir,
               std::string* failures, std::atomic<uint64_t>* bytes_done)
{
    const std::string name = LastComponent(source);
    struct stat st = {};
    if (fstat(source_fd, &st) != 0) {
        int saved = errno;
        TreeCopier(failures, st).Fail(source, "stat", saved);
        return -1;
    }
    TreeCopier copier(failures, st, bytes_done);
    if (name.empty() || name == "/" || name == "." || name == "..") {
        copier.Fail(source, "names no directory to copy under");
        return -1;
    }
    if (copier.CopyDirectory(source_fd, WithoutTrailingSlashes(source), dest_fd, name, Join(dest_dir, name),
                             st.st_mode)) {
        copier.SyncParent(dest_fd, WithoutTrailingSlashes(dest_dir));
    }
    return copier.failed() ? -1 : 0;
}

namespace {

// Opens `path` for CopyTree, reporting a failure the way the copy does.
bool OpenForCopy(const std::string& path, SafeDir* dir, std::string* failures)
{
    if (dir->Open(path) == 0) {
        return true;
    }
    int saved = errno;
    struct stat none = {};
    TreeCopier report(failures, none);
    if (saved == ELOOP || saved == ENOTDIR) {
        report.Fail(path, "open: " + dir->Why());
    } else {
        report.Fail(path, "open", saved);
    }
    return false;
}

}  // namespace

int CopyTree(const std::string& source, const std::string& dest_dir, std::string* failures,
             std::atomic<uint64_t>* bytes_done)
{
    SafeDir src;
    SafeDir dest;
    if (!OpenForCopy(source, &src, failures) || !OpenForCopy(dest_dir, &dest, failures)) {
        return -1;
    }
    return CopyTreeAt(src.fd(), source, dest.fd(), dest_dir, failures, bytes_done);
}

// A path that is missing, or vanishes on the way, counts as removed. A link is removed itself and
// its target left alone, which is why the check uses lstat and the open O_NOFOLLOW.
int RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    }
    Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0 || RemoveContents(dir.get()) != 0) {
        return -1;
    }
    return rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

namespace {

// Sums the sizes of regular files, the kind of entry whose bytes CopyTree counts. What cannot be
// read adds nothing, and a file with two hard links in the tree counts twice.
uint64_t BytesBelow(int dir_fd)
{
    std::vector<std::string> names;
    if (ListNames(dir_fd, &names) != 0) {
        return 0;
    }
    uint64_t total = 0;
    for (const std::string& n : names) {
        struct stat st;
        if (fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            Fd sub(openat(dir_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0) {
                total += BytesBelow(sub.get());
            }
        }
    }
    return total;
}

}  // namespace

// 0 stands both for a tree without content and for a directory that cannot be opened. A link given
// as `dir` is followed, unlike those met below it.
uint64_t TreeBytes(const std::string& dir)
{
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return d.get() >= 0 ? BytesBelow(d.get()) : 0;
}

uint64_t TreeBytesAt(int dir_fd)
{
    return BytesBelow(dir_fd);
}

TreeCopySync SetTreeCopySync(TreeCopySync call)
{
    std::lock_guard<std::mutex> hold(g_sync_lock);
    TreeCopySync old = SyncCall();
    SyncCall() = call ? call : DefaultSync();
    return old;
}
