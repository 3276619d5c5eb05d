/*
 * Runs a program to its end and hands back its exit status, both output streams and the elapsed
 * time. RunCommand is RunProgram with a shell in front. The parent forks, reads two pipes side by
 * side until both reach end of file, and reaps the child only after that. A failure before the
 * fork succeeds leaves status -1; a child that cannot set up its descriptors or exec ends with
 * 127.
 */
#include "Command.h"

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace korvane_test {

CommandResult RunCommand(const std::string& command)
{
    return RunProgram({"/bin/sh", "-c", command});
}

CommandResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    CommandResult result{-1, "", "", 0.0};
    if (argv.empty()) {
        return result;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // putenv stores the pointer it is given, so the child needs writable strings that live until
    // execv.
    std::vector<std::string> env_copy = env;
    auto start = std::chrono::steady_clock::now();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        (void) close(out[0]);
        (void) close(out[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull < 0 || dup2(devnull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
            _exit(127);
        }
        for (std::string& e : env_copy) {
            putenv(&e[0]);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    (void) close(out[1]);
    (void) close(err[1]);
    if (pid > 0) {
        struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open_ends = 2;
        // Both pipes are polled together: reading one to its end first could hang once the child
        // fills the other and blocks on its write. A negative fd makes poll skip a stream that has
        // ended.
        while (open_ends > 0) {
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (p[i].fd < 0 || p[i].revents == 0) {
                    continue;
                }
                char buf[4096];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
                } else {
                    p[i].fd = -1;
                    --open_ends;
                }
            }
        }
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    (void) close(out[0]);
    (void) close(err[0]);
    result.seconds = SecondsSince(start);
    return result;
}

}  // namespace korvane_test
