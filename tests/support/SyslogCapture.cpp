/*
 * Stands in for the system logger: a datagram socket in a temporary directory receives syslog
 * records, and a background thread parses them into a list guarded by a mutex. The query methods
 * work on copies of that list, so tests can look while records still arrive. The spawn functions
 * fork a child whose private /dev has this socket as its log, and return once the child has
 * reported over a pipe that its namespace is ready. The destructor stops and joins the thread
 * before closing the descriptors it polls.
 */
#include "SyslogCapture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace korvane_test {

namespace {

// Parses "<PRI>Mmm dd hh:mm:ss ident[pid]: text" as glibc sends it to
// /dev/log.
SyslogRecord ParseRecord(const std::string& raw)
{
    // Input without a "<...>" header comes back whole, with priority -1.
    SyslogRecord rec{-1, raw};
    if (raw.size() < 3 || raw[0] != '<') {
        return rec;
    }
    size_t gt = raw.find('>');
    if (gt == std::string::npos) {
        return rec;
    }
    rec.priority = atoi(raw.substr(1, gt - 1).c_str());
    // The timestamp is 15 characters and a blank.
    size_t colon = raw.find(": ", gt + 1 + 16);
    // For "<30>Jan  2 03:04:05 demo[7]: hello" the '>' is at 3, so the search starts at 20, the
    // first letter of the ident. It finds ": " at 27, and the text from 29 on is "hello". Without
    // that separator the text keeps its timestamp.
    rec.text = colon == std::string::npos ? raw.substr(gt + 1) : raw.substr(colon + 2);
    return rec;
}

// Drops a leading thread tag, so "[tid:12] hello" becomes "hello" and tests can compare texts
// without knowing the thread. A tag with no "] " after it is left in place.
std::string StripTid(const std::string& text)
{
    if (text.compare(0, 5, "[tid:") == 0) {
        size_t end = text.find("] ");
        if (end != std::string::npos) {
            return text.substr(end + 2);
        }
    }
    return text;
}

// Makes the child's /dev: everything here happens in the child's own mount
// namespace, with propagation to the host's mounts cut first. Returns an
// error text, or "" on success.
std::string PrivateDev(const std::string& socket_path, const std::string& stage)
{
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    }
    // A new namespace can start with shared mounts, whose changes would travel back to the host.
    // The final MS_MOVE needs this as well, since the kernel refuses to move a mount out of a
    // shared parent.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making / private: ") + strerror(errno);
    }
    // The new /dev is laid out on a stage and moved over /dev at the end,
    // so the host's device nodes can still be bound into it.
    if (mkdir(stage.c_str(), 0755) != 0 && errno != EEXIST) {
        return "mkdir " + stage + ": " + strerror(errno);
    }
    // The stage directory is accepted if it exists, as each child of one capture uses the same
    // path. The tmpfs on it is seen in this namespace alone.
    if (mount("tmpfs", stage.c_str(), "tmpfs", MS_NOSUID, "mode=0755,size=64k") != 0) {
        return std::string("tmpfs: ") + strerror(errno);
    }
    const char* const kNodes[] = {"null", "zero", "random", "urandom", "log"};
    for (const char* node : kNodes) {
        // A bind mount needs a target that exists, so an empty file is made for each node,
        // including the socket.
        std::string target = stage + "/" + node;
        int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            return "create " + target + ": " + strerror(errno);
        }
        (void) close(fd);
        std::string source = std::string(node) == "log" ? socket_path : std::string("/dev/") + node;
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "bind " + source + ": " + strerror(errno);
        }
    }
    const char* const kLinks[][2] = {
        {"/proc/self/fd", "fd"}, {"/proc/self/fd/0", "stdin"}, {"/proc/self/fd/1", "stdout"}, {"/proc/self/fd/2", "stderr"}};
    for (const auto& link : kLinks) {
        (void) symlink(link[0], (stage + "/" + link[1]).c_str());
    }
    if (mount(stage.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        return std::string("moving the new /dev in place: ") + strerror(errno);
    }
    return "";
}

// Forks a child that builds its own /dev and then runs `body`, whose result becomes the exit
// status. Returns the pid, which the caller must reap, or -1 with the reason in *why. On the pipe
// the child sends its error text with the closing zero byte, so a lone zero byte means success.
pid_t Spawn(const SyslogCapture& capture, const std::function<int()>& body, std::string* why)
{
    // The child reports how the namespace went before it runs anything.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        *why = std::string("pipe2: ") + strerror(errno);
        return -1;
    }
    std::string stage = capture.socket_path() + ".dev";
    // Held across the fork and released in the parent right after. The child's copy stays locked
    // until it exits, so `body` must not take this mutex.
    std::unique_lock<std::mutex> hold(capture.fork_mutex());
    pid_t pid = fork();
    if (pid == 0) {
        (void) close(pipefd[0]);
        std::string err = PrivateDev(capture.socket_path(), stage);
        // A fresh connection to the new /dev/log on the first record.
        closelog();
        if (err.empty()) {
            SendDiagnosticsToOwnDevLog();
        }
        (void) write(pipefd[1], err.c_str(), err.size() + 1);
        (void) close(pipefd[1]);
        if (!err.empty()) {
            _exit(126);
        }
        // _exit skips the exit handlers and static destructors copied from the test process. It
        // also skips flushing stdio, so a body that prints has to flush by itself.
        _exit(body());
    }
    // The parent's write end must be closed before the read loop; otherwise a child that dies
    // without reporting would never produce end of file here.
    hold.unlock();
    (void) close(pipefd[1]);
    if (pid < 0) {
        *why = std::string("fork: ") + strerror(errno);
        (void) close(pipefd[0]);
        return -1;
    }
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
        report.append(buf, static_cast<size_t>(n));
        if (report.find('\0') != std::string::npos) {
            break;
        }
    }
    (void) close(pipefd[0]);
    // An empty report means end of file came first. In both failure cases the child is on its way
    // out, so waiting for it below leaves no zombie.
    if (report.empty() || report[0] != '\0') {
        *why = report.empty() ? "the child died before making its namespace" : report.substr(0, report.find('\0'));
        int status;
        (void) waitpid(pid, &status, 0);
        return -1;
    }
    return pid;
}

}  // namespace

SyslogCapture::SyslogCapture() : m_socket_path(m_dir.at("log"))
{
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const UnixAddress address(m_socket_path);
    // The chain stops at the first failure, with errno still describing it. Mode 0666 lets
    // processes running as other users send to the socket.
    if (m_fd < 0 || bind(m_fd, address.get(), address.len) != 0 ||
        chmod(m_socket_path.c_str(), 0666) != 0 || pipe2(m_stop_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "syslog capture socket " << m_socket_path << ": " << strerror(errno);
        if (m_fd >= 0) {
            (void) close(m_fd);
        }
        m_fd = -1;
        // No thread has been started at this point, so the object records nothing and the
        // destructor has nothing to join.
        return;
    }
    // Returns only once the thread runs its loop: a thread still starting
    // up may hold allocator locks that a child forked right now would
    // inherit locked.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    m_thread = std::thread([this, &started] {
        started.set_value();
        Drain();
    });
    running.wait();
}

SyslogCapture::~SyslogCapture()
{
    // One byte on the stop pipe wakes the poll in Drain. Joining comes before closing, or the
    // thread could poll descriptor numbers already reused elsewhere.
    if (m_thread.joinable()) {
        (void) write(m_stop_pipe[1], "x", 1);
        m_thread.join();
    }
    for (int fd : {m_fd, m_stop_pipe[0], m_stop_pipe[1]}) {
        if (fd >= 0) {
            (void) close(fd);
        }
    }
}

void SyslogCapture::Drain()
{
    for (;;) {
        struct pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[0].revents & POLLIN) {
            // Everything that allocates happens under the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            ssize_t n;
            // Empties the queue without blocking, then goes back to poll. Each recv takes one
            // datagram, and whatever exceeds m_buf is cut off by the kernel.
            while ((n = recv(m_fd, m_buf, sizeof m_buf, MSG_DONTWAIT)) > 0) {
                m_records.push_back(ParseRecord(std::string(m_buf, static_cast<size_t>(n))));
            }
        }
        // Checked after the reading, so records announced by the same poll as the stop are still
        // kept.
        if (p[1].revents != 0) {
            return;
        }
    }
}

std::vector<SyslogRecord> SyslogCapture::Records()
{
    // The copy is made under the lock, so callers can walk the result while Drain appends.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<std::string> SyslogCapture::Messages()
{
    std::vector<std::string> out;
    for (const SyslogRecord& rec : Records()) {
        out.push_back(StripTid(rec.text));
    }
    return out;
}

int SyslogCapture::Count(const std::string& text)
{
    int n = 0;
    for (const std::string& m : Messages()) {
        // The whole text must match, not a part of it, and repeated records count separately.
        n += m == text ? 1 : 0;
    }
    return n;
}

bool SyslogCapture::WaitFor(const std::string& text, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Looking before checking the clock means that even a timeout of 0 makes one full check.
        if (Count(text) > 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        usleep(20000);
    }
}

std::string SyslogCapture::Dump()
{
    std::string out;
    // Uses the records directly, so thread tags that Messages strips stay visible here.
    for (const SyslogRecord& rec : Records()) {
        out += "<" + std::to_string(rec.priority) + "> " + rec.text + "\n";
    }
    return out;
}

pid_t SpawnWithOwnDevLog(const SyslogCapture& capture, const std::function<int()>& body, std::string* why)
{
    return Spawn(capture, body, why);
}

pid_t SpawnProgramWithOwnDevLog(const SyslogCapture& capture, const std::vector<std::string>& argv, std::string* why)
{
    return Spawn(
        capture,
        [&argv]() {
            std::vector<char*> args;
            // The pointers lead into the strings of `argv`, which stay in place until execv copies
            // them.
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            // execv does not search PATH, so the first element must be a path to the program, and
            // `argv` must not be empty.
            execv(args[0], args.data());
            // Reached when execv fails. Spawn has reported success by then, so the caller learns
            // of it from exit status 127, not from *why.
            return 127;
        },
        why);
}

}  // namespace korvane_test
