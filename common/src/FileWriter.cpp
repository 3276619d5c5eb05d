#include "FileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

int SyncDir(const std::string& dir)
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

int WriteReplacing(const std::string& path, const std::string& bytes, mode_t mode, bool keep_old_mode)
{
    struct stat old_st;
    if (keep_old_mode && stat(path.c_str(), &old_st) == 0) {
        mode = old_st.st_mode & 07777;
    }

    std::string tmp = path + ".XXXXXX";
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
    if (close(fd) != 0) {
        saved = errno;
        (void) unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        saved = errno;
        (void) unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    return SyncDir(DirName(path));
}

}  // namespace

int WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t new_mode)
{
    return WriteReplacing(path, bytes, new_mode, true);
}

int WriteFileAtomicMode(const std::string& path, const std::string& bytes, mode_t mode)
{
    return WriteReplacing(path, bytes, mode, false);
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
    // Read straight into the string, sized from the file: a large rule file
    // is then neither copied while the string grows nor held twice. The byte
    // of room beyond the size lets the closing read see the end without
    // growing; a file that grows while it is read is followed to its end.
    std::string out;
    out.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 8192);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            out.resize(used + used / 2 + 8192);
        }
        ssize_t n = read(fd, &out[used], out.size() - used);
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
    }
    (void) close(fd);
    out.resize(used);
    bytes->swap(out);
    return 0;
}
