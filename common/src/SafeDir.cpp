#include "SafeDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string Join(const std::string& dir, const std::string& name)
{
    return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace

SafeDir::~SafeDir()
{
    Close();
}

SafeDir::SafeDir(SafeDir&& other) noexcept
    : m_fd(other.m_fd),
      m_path(std::move(other.m_path)),
      m_why(std::move(other.m_why)),
      m_failed_at(std::move(other.m_failed_at)),
      m_failed_at_end(other.m_failed_at_end)
{
    other.m_fd = -1;
}

SafeDir& SafeDir::operator=(SafeDir&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
        m_path = std::move(other.m_path);
        m_why = std::move(other.m_why);
        m_failed_at = std::move(other.m_failed_at);
        m_failed_at_end = other.m_failed_at_end;
    }
    return *this;
}

void SafeDir::Close()
{
    if (m_fd >= 0) {
        (void) close(m_fd);
        m_fd = -1;
    }
}

int SafeDir::Fail(int err, const std::string& at, bool at_end, const std::string& why)
{
    m_why = why;
    m_failed_at = at;
    m_failed_at_end = at_end;
    errno = err;
    return -1;
}

int SafeDir::Open(const std::string& path, const Check& check)
{
    Close();
    m_path = path;
    m_why.clear();
    m_failed_at.clear();
    m_failed_at_end = false;
    if (path.empty() || path[0] != '/') {
        return Fail(EINVAL, path, true, "not absolute");
    }
    const std::vector<std::string> parts = Components(path);
    // The directories on the way are only passed through: O_PATH needs no
    // read permission on them. The last one is opened for reading.
    int cur = open("/", (parts.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    std::string way = "/";
    if (cur < 0) {
        int err = errno;
        return Fail(err, way, parts.empty(), std::string(strerror(err)) + " (/)");
    }
    for (size_t i = 0;; ++i) {
        const bool last = i == parts.size();
        struct stat st;
        if (fstat(cur, &st) != 0) {
            int err = errno;
            (void) close(cur);
            return Fail(err, way, last, std::string(strerror(err)) + " (" + way + ")");
        }
        if (check) {
            std::string why = check(way, st);
            if (!why.empty()) {
                (void) close(cur);
                return Fail(EPERM, way, last, why);
            }
        }
        if (last) {
            break;
        }
        const std::string& name = parts[i];
        const bool next_is_last = i + 1 == parts.size();
        int next = openat(cur, name.c_str(), (next_is_last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        way = Join(way, name);
        if (next < 0) {
            int err = errno;
            struct stat what;
            std::string why = std::string(strerror(err)) + " (" + way + ")";
            if (fstatat(cur, name.c_str(), &what, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(what.st_mode)) {
                    err = ELOOP;
                    why = "a link on the way (" + way + ")";
                } else if (!S_ISDIR(what.st_mode)) {
                    err = ENOTDIR;
                    why = "not a directory (" + way + ")";
                }
            }
            (void) close(cur);
            return Fail(err, way, next_is_last, why);
        }
        (void) close(cur);
        cur = next;
    }
    m_fd = cur;
    return 0;
}

std::string SafeDir::ProcPath() const
{
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(m_fd);
}
