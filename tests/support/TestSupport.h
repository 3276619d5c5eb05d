#ifndef KORVANE_TESTSUPPORT_H
#define KORVANE_TESTSUPPORT_H

#include <chrono>
#include <string>
#include <sys/types.h>

namespace korvane_test {

// A fresh, short, lower-case directory under /tmp ("/tmp/kv-PID-N"), removed
// with everything in it when the object goes. Short and lower case because
// the service socket must fit a UNIX address and the service lower-cases the
// paths it is given in commands.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + rel
    std::string at(const std::string& rel) const;

private:
    std::string m_path;
};

// Sets KORVANE_ROOT for the life of the object and puts the old value back.
// Set it before any thread of the code under test starts.
class ScopedRoot {
public:
    explicit ScopedRoot(const std::string& root);
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

private:
    bool m_had_old;
    std::string m_old;
};

// Writes `bytes` to `path`, creating the directories on the way. Fails the
// test on error.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);
// Runs a shell command, returns its exit status (or -1).
int RunShell(const std::string& command);
// Runs a shell command and returns what it printed on standard output
// (RunCommand's `out`; its standard error is dropped).
std::string RunShellOutput(const std::string& command);
// Seconds gone since `start`, for timeouts and timing checks.
double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace korvane_test

#endif
