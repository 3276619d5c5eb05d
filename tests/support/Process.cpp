/*
 * Forks and execs child programs, ends them by signal, and reads their state from /proc. Nothing
 * is remembered here between calls: the pid is the only handle, and the kernel's child table
 * decides whether it still counts. Whichever call reaps a child first takes its status, so a later
 * EndProcess on that pid gets -1.
 */
#include "Process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane_test {

pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& log_path)
{
    if (argv.empty()) {
        return -1;
    }
    // Everything the child needs is made before the fork: only
    // async-signal-safe calls after it.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    pid_t pid = fork();
    if (pid == 0) {
        // Close-on-exec drops this descriptor at the exec, while the copy dup2 makes on 0 does not
        // carry the flag and stays open.
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            (void) dup2(null, 0);
        }
        if (!log_path.empty()) {
            int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (log >= 0) {
                (void) dup2(log, 1);
                (void) dup2(log, 2);
            }
        }
        for (std::string& e : env_copy) {
            putenv(&e[0]);
        }
        execv(args[0], args.data());
        // A failed exec shows up only here, as exit status 127, since the parent already has a
        // valid pid. _exit keeps the child from running the test's exit handlers or flushing its
        // copied stdio buffers.
        _exit(127);
    }
    return pid;
}

bool ProcessRunning(pid_t pid)
{
    if (pid <= 0 || kill(pid, 0) != 0) {
        return false;
    }
    // "PID (NAME) STATE ...": the name may hold blanks and parentheses.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last ')' ends the name: "7 (a) b) Z 1" compares ") Z" and counts as ended. With no stat
    // text, kill's answer stands.
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") != 0;
}

int EndProcess(pid_t pid, int sig, double grace_seconds)
{
    if (pid <= 0) {
        return -1;
    }
    // Only a child of ours that was not reaped yet gets the signal: a pid
    // reaped elsewhere may belong to some other program by now.
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        return status;
    }
    if (r < 0) {
        return -1;
    }
    (void) kill(pid, sig);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_seconds);
    for (;;) {
        r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return status;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int StopProgram(pid_t pid)
{
    int status = EndProcess(pid, SIGTERM);
    // -1 is ruled out first because it is EndProcess's failure value, not a wait status to decode.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenDescriptorsOf(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and "..". When `pid` is the caller, the descriptor opendir holds is counted
        // too.
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n;
}

bool WaitExited(pid_t pid, int* status, double seconds)
{
    // A pid that is no child makes waitpid return -1, which keeps the polling going until the time
    // is up.
    return WaitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds);
}

}  // namespace korvane_test
