#ifndef KORVANE_TEST_FILETREE_H
#define KORVANE_TEST_FILETREE_H

// Everything under a directory as one comparable value, for tests that check
// that a command changed nothing, or made exactly the tree it should: links
// are read as links, never followed. Header only.

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace korvane_test {

inline std::string OctalMode(mode_t mode)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// One entry: "file <mode> <bytes>", "link -> <target>", "dir <mode>",
// "fifo", "other", or "" when there is none.
inline std::string FileEntry(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return "";
    }
    if (S_ISREG(st.st_mode)) {
        return "file " + OctalMode(st.st_mode) + " " + ReadFile(path);
    }
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        return "link -> " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode)) {
        return "dir " + OctalMode(st.st_mode);
    }
    return S_ISFIFO(st.st_mode) ? "fifo" : "other";
}

// Every entry below `dir`, by relative path, as FileEntry gives it. A
// missing `dir` is empty.
inline std::map<std::string, std::string> FileTree(const std::string& dir, const std::string& rel = "")
{
    std::map<std::string, std::string> tree;
    DIR* d = opendir((rel.empty() ? dir : dir + "/" + rel).c_str());
    if (d == nullptr) {
        return tree;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string r = rel.empty() ? name : rel + "/" + name;
        tree[r] = FileEntry(dir + "/" + r);
        if (tree[r].rfind("dir ", 0) == 0) {
            for (const auto& sub : FileTree(dir, r)) {
                tree.insert(sub);
            }
        }
    }
    closedir(d);
    return tree;
}

// The names in `dir` (not below it) that hold `marker`.
inline std::string EntriesHolding(const std::string& dir, const std::string& marker)
{
    std::string found;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (std::string(e->d_name).find(marker) != std::string::npos) {
            found += std::string(e->d_name) + " ";
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

// The archive names "package all" may give a directory packed within the
// next `seconds` (and the second before): PREFIX, the local time stamp and
// ".gz", one per second.
inline std::vector<std::string> ArchiveNames(const std::string& prefix, int seconds)
{
    std::vector<std::string> names;
    const time_t now = time(nullptr);
    for (time_t t = now - 1; t < now + seconds; ++t) {
        struct tm tm_t;
        char stamp[32];
        if (localtime_r(&t, &tm_t) != nullptr && strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm_t) > 0) {
            names.push_back(prefix + stamp + ".gz");
        }
    }
    return names;
}

}  // namespace korvane_test

#endif
