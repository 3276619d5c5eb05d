#ifndef KORVANE_SAFEDIR_H
#define KORVANE_SAFEDIR_H

#include <functional>
#include <string>
#include <sys/stat.h>

// One directory reached from "/" without following any link, held open so
// that the work on it (copy, list, delete, archive) is done on the directory
// itself and never on its name again. Whoever renames or replaces an entry
// on the way once it is open changes nothing of what the holder works on.
//
// The walk opens one component at a time, each with openat(O_NOFOLLOW |
// O_DIRECTORY) in the directory opened before: a link anywhere on the way,
// the last component included, stops it. A check, when given, is asked about
// every directory on the way ("/" first, the directory itself last) as it is
// opened, and may stop the walk with its reason.
class SafeDir {
public:
    // Why `dir` (the way walked so far, `st` its status) is refused, or ""
    // when it is taken.
    using Check = std::function<std::string(const std::string& dir, const struct stat& st)>;

    SafeDir() = default;
    ~SafeDir();
    SafeDir(SafeDir&& other) noexcept;
    SafeDir& operator=(SafeDir&& other) noexcept;
    SafeDir(const SafeDir&) = delete;
    SafeDir& operator=(const SafeDir&) = delete;

    // Opens the absolute `path` (any directory held before is closed first).
    // 0, or -1 with errno: ELOOP a component is a link, ENOTDIR one is no
    // directory, EPERM the check refused one, anything else as openat gave
    // it (ENOENT, EACCES, ...). Why() and FailedAt() tell more.
    int Open(const std::string& path, const Check& check = Check());
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The path it was opened by, as given.
    const std::string& path() const { return m_path; }
    // A name of the directory held that no rename can redirect:
    // "/proc/PID/fd/N" of this process. For the programs it runs (a shell
    // command, tar), which reach the directory itself through it.
    std::string ProcPath() const;

    // After a failed Open: why, as one line ("a link on the way
    // (/tmp/x)", the check's reason, ...), the way up to the component that
    // failed, and whether that was the last one.
    const std::string& Why() const { return m_why; }
    const std::string& FailedAt() const { return m_failed_at; }
    bool FailedAtEnd() const { return m_failed_at_end; }

private:
    int Fail(int err, const std::string& at, bool at_end, const std::string& why);

    int m_fd = -1;
    std::string m_path;
    std::string m_why;
    std::string m_failed_at;
    bool m_failed_at_end = false;
};

#endif
