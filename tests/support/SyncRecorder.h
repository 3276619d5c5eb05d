#ifndef KORVANE_TEST_SYNCRECORDER_H
#define KORVANE_TEST_SYNCRECORDER_H

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TreeCopy.h"

namespace korvane_test {

// Puts a recorder in place of the tree copy's sync for the life of the
// object: each call is kept with what the descriptor held at that moment
// (its path, a file's size, a directory's names), and is then made for real
// unless `fail` names the path: that call fails with EIO, as a card pulled
// mid-copy would. `note` (when set) is asked at each call, for what the
// caller wants to know then (the state a query would report). Calls may
// come from any thread.
class SyncRecorder {
public:
    struct Call {
        std::string path;
        bool dir = false;
        off_t size = 0;                  // a file's
        std::vector<std::string> names;  // a directory's, sorted, "." and ".." left out
        std::string note;
    };

    explicit SyncRecorder(std::function<bool(const std::string& path)> fail = nullptr,
                          std::function<std::string()> note = nullptr)
        : m_fail(fail), m_note(note)
    {
        m_old = SetTreeCopySync([this](int fd) { return Record(fd); });
    }
    ~SyncRecorder() { SetTreeCopySync(m_old); }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    // The calls made on `path`.
    std::vector<Call> On(const std::string& path) const
    {
        std::vector<Call> found;
        for (const Call& c : calls()) {
            if (c.path == path) {
                found.push_back(c);
            }
        }
        return found;
    }

private:
    int Record(int fd)
    {
        Call c;
        char target[PATH_MAX];
        ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        c.path = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
        struct stat st;
        if (fstat(fd, &st) == 0) {
            c.dir = S_ISDIR(st.st_mode);
            c.size = st.st_size;
        }
        if (c.dir) {
            int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR* d = copy >= 0 ? fdopendir(copy) : nullptr) {
                while (struct dirent* e = readdir(d)) {
                    std::string name = e->d_name;
                    if (name != "." && name != "..") {
                        c.names.push_back(name);
                    }
                }
                closedir(d);
            }
            std::sort(c.names.begin(), c.names.end());
        }
        if (m_note) {
            c.note = m_note();
        }
        bool fail = m_fail && m_fail(c.path);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(c);
        }
        if (fail) {
            errno = EIO;
            return -1;
        }
        return fsync(fd);
    }

    std::function<bool(const std::string&)> m_fail;
    std::function<std::string()> m_note;
    TreeCopySync m_old;
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

}  // namespace korvane_test

#endif
