#ifndef KORVANE_OPENWATCH_H
#define KORVANE_OPENWATCH_H

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace korvane_test {

// Counts, by name, the files opened in some directories from the moment it
// is made: inotify's IN_OPEN, so what a write reads back is seen without
// any seam in the code under test. The temporaries of a crash-safe write
// (".korvane-" names) are left out: they are written, not read.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& dirs)
    {
        m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(m_fd, 0);
        for (const std::string& dir : dirs) {
            EXPECT_GE(inotify_add_watch(m_fd, dir.c_str(), IN_OPEN), 0) << dir;
        }
    }
    ~OpenWatch() { close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // "name xN" for every file opened so far, one per line, by name.
    std::string Opened()
    {
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
                std::string name = e->len > 0 ? e->name : "";
                if (!name.empty() && (e->mask & IN_ISDIR) == 0 && name.find(".korvane-") == std::string::npos) {
                    ++m_opened[name];
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        std::string all;
        for (const auto& entry : m_opened) {
            all += entry.first + " x" + std::to_string(entry.second) + "\n";
        }
        return all;
    }

private:
    int m_fd = -1;
    std::map<std::string, int> m_opened;
};

}  // namespace korvane_test

#endif
