#include "FileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace {

const char kTemporaryMarker[] = ".korvane-";
const size_t kTemporaryRandom = 6;

bool IsTemporaryName(const char* name)
{
    size_t len = strlen(name);
    size_t marker = sizeof kTemporaryMarker - 1;
    // At least one character must stand before the marker. With 9 marker and 6 random characters,
    // a name of 15 or fewer is refused, which also keeps the subtraction below from wrapping.
    if (len <= marker + kTemporaryRandom) {
        return false;
    }
    size_t at = len - kTemporaryRandom - marker;
    if (strncmp(name + at, kTemporaryMarker, marker) != 0) {
        return false;
    }
    for (size_t i = len - kTemporaryRandom; i < len; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

int WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // write may take fewer bytes than offered; the next turn goes on from there.
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string DirName(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

int WriteReplacing(const std::string& path, const std::string& bytes, mode_t mode, bool keep_old_mode,
                   struct stat* written)
{
    struct stat old_st;
    if (keep_old_mode && stat(path.c_str(), &old_st) == 0) {
        mode = old_st.st_mode & 07777;
    }

    std::string tmp = TemporaryTemplate(path);
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int saved = 0;
    if (WriteAll(fd, bytes) != 0 || fsync(fd) != 0 || fchmod(fd, mode) != 0) {
        saved = errno;
        (void) close(fd);
        (void) unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    // Whoever asks what was written gets the stat of the file itself once
    // it is in place (the rename moves its change time): the descriptor
    // stays open over the rename for that.
    if (written == nullptr && close(fd) != 0) {
        saved = errno;
        (void) unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        saved = errno;
        if (written != nullptr) {
            (void) close(fd);
        }
        (void) unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    if (written != nullptr) {
        int stat_ret = fstat(fd, written);
        saved = errno;
        if (close(fd) != 0 || stat_ret != 0) {
            if (stat_ret != 0) {
                errno = saved;
            }
            return -1;
        }
    }
    return SyncDirectory(DirName(path));
}

}  // namespace

std::string TemporaryTemplate(const std::string& path) { return path + kTemporaryMarker + "XXXXXX"; }

int SyncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int ret = fsync(fd);
    int saved = errno;
    (void) close(fd);
    errno = saved;
    return ret;
}

int RemoveStaleTemporaries(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    int removed = 0;
    while (struct dirent* e = readdir(d)) {
        if (!IsTemporaryName(e->d_name)) {
            continue;
        }
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat does not follow a link, so links and directories with such a name stay.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    (void) closedir(d);
    return removed;
}

int WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t new_mode)
{
    return WriteReplacing(path, bytes, new_mode, true, nullptr);
}

int WriteFileAtomicStat(const std::string& path, const std::string& bytes, mode_t new_mode, struct stat* written)
{
    return WriteReplacing(path, bytes, new_mode, true, written);
}

int CopyFileAtomic(const std::string& source, const std::string& dest)
{
    struct stat st;
    if (lstat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "open fail:%s, a directory", dest.c_str());
        errno = EISDIR;
        return -1;
    }
    std::string bytes;
    if (ReadWholeFile(source, &bytes) != 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "open fail:%s", source.c_str());
        return -1;
    }
    // The copy lands under a temporary name and is renamed into place, so a
    // crash never leaves a reader half a file.
    if (WriteFileAtomicMode(dest, bytes, 0644) != 0) {
        int saved = errno;
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "write fail:%s, %s", dest.c_str(), strerror(saved));
        errno = saved;
        return -1;
    }
    return 0;
}

int RemoveFile(const std::string& path)
{
    int saved = unlink(path.c_str()) == 0 ? 0 : errno;
    struct stat st;
    // A missing file is no error; one that is still there is.
    if (lstat(path.c_str(), &st) == 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "DeleteFile %s failed, %s", path.c_str(), strerror(saved));
        errno = saved;
        return -1;
    }
    return 0;
}

int WriteFileAtomicMode(const std::string& path, const std::string& bytes, mode_t mode)
{
    return WriteReplacing(path, bytes, mode, false, nullptr);
}

// Takes over fd and closes it on success and failure alike; *bytes changes only on success.
int ReadOpenFile(int fd, const struct stat& st, bool trust_size, std::string* bytes)
{
    // Read straight into the string, sized from the file: a large rule file
    // is then neither copied while the string grows nor held twice. The byte
    // of room beyond the size lets the closing read see the end without
    // growing; a file that grows while it is read is followed to its end,
    // unless the size is trusted: then a regular file that gave all the
    // bytes its size counts and fell short of the room asked for ended there.
    const bool regular = S_ISREG(st.st_mode);
    const size_t sized = regular && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    std::string out;
    out.resize(sized > 0 ? sized + 1 : 8192);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            out.resize(used + used / 2 + 8192);
        }
        size_t want = out.size() - used;
        ssize_t n = read(fd, &out[used], want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int saved = errno;
            (void) close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
        // A 100-byte file gets 101 bytes of room; a read that gives 100 ends the loop here,
        // without one more read to find the end.
        if (trust_size && regular && static_cast<size_t>(n) < want && used >= sized) {
            break;
        }
    }
    (void) close(fd);
    out.resize(used);
    bytes->swap(out);
    return 0;
}

int ReadWholeFile(const std::string& path, std::string* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        (void) close(fd);
        errno = saved;
        return -1;
    }
    return ReadOpenFile(fd, st, false, bytes);
}
