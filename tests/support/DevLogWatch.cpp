// devlog-watch: runs a command with a /dev/log of its own and tells every
// line that arrived there.
//
//   devlog-watch [--lines FILE] [--keep-status] -- COMMAND [ARG...]
//   devlog-watch --nowhere -- COMMAND [ARG...]
//
// The command runs in a mount namespace of its own whose /dev holds the
// host's device nodes, directories and links as they are (ptmx a link to
// pts/ptmx), and in place of "log" a datagram socket of this program (the
// host's /dev is never changed, and need not have a log socket at all). Whatever the command and
// its children send to /dev/log - through syslog(3) or any other way - lands
// here instead of in the host's logger. Each line is printed on standard
// error with the program that sent it, and written to FILE when one is
// named; at the end a count per program is printed.
//
// Exit status: 1 when any line arrived, else the command's (125 when the
// namespace could not be made: it needs root). With --keep-status, for a
// test that runs a program with a log of its own: the command's status
// whatever arrived, and nothing printed but the errors of this program.
//
// With --nowhere, for a program a test starts and signals itself: the
// namespace's /dev has no "log" at all, so a line is dropped by its sender
// as on a board whose logger is not running, and this program becomes the
// command (same pid, same status, signals reach it) instead of waiting on
// it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_dir;

// The name a record gives its sender: "<pri>Mmm dd hh:mm:ss NAME: text" or
// "NAME[pid]: text" as syslog(3) writes them; the whole record when it has
// no such head.
std::string Sender(const std::string& record)
{
    size_t gt = record.find('>');
    if (record.empty() || record[0] != '<' || gt == std::string::npos) {
        return "(no header)";
    }
    const size_t kStamp = 16;  // "Mmm dd hh:mm:ss "
    size_t from = gt + 1 + kStamp;
    size_t colon = record.find(": ", from);
    if (from >= record.size() || colon == std::string::npos) {
        return "(no header)";
    }
    std::string name = record.substr(from, colon - from);
    size_t bracket = name.find('[');
    return bracket == std::string::npos ? name : name.substr(0, bracket);
}

bool Fail(const std::string& what)
{
    std::string line = "devlog-watch: " + what + ": " + strerror(errno) + "\n";
    (void) write(STDERR_FILENO, line.data(), line.size());
    return false;
}

// Copies the host's /dev into `stage`: every entry but "log" bound (or, for
// a link, made again) in place, then the socket as "log" (no "log" when
// `socket_path` is empty). Runs in the child's own namespace.
bool LayOutDev(const std::string& stage, const std::string& socket_path)
{
    if (mkdir(stage.c_str(), 0755) != 0 ||
        mount("tmpfs", stage.c_str(), "tmpfs", MS_NOSUID, "mode=0755,size=64k") != 0) {
        return Fail("tmpfs " + stage);
    }
    DIR* dev = opendir("/dev");
    if (dev == nullptr) {
        return Fail("opendir /dev");
    }
    bool ok = true;
    while (struct dirent* e = readdir(dev)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "log") {
            continue;
        }
        std::string source = "/dev/" + name;
        std::string target = stage + "/" + name;
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) {
            continue;  // gone meanwhile
        }
        if (name == "ptmx") {
            // The pseudo-terminal multiplexer finds its terminals beside
            // it, which a node bound alone has not: the one of the devpts
            // instance, as in a container.
            if (symlink("pts/ptmx", target.c_str()) != 0) {
                ok = Fail("link " + target);
            }
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char to[4096];
            ssize_t n = readlink(source.c_str(), to, sizeof to - 1);
            if (n < 0 || (to[n] = '\0', symlink(to, target.c_str()) != 0)) {
                ok = Fail("link " + target);
            }
            continue;
        }
        int made = S_ISDIR(st.st_mode) ? mkdir(target.c_str(), 0755)
                                       : close(open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        if (made != 0 || mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            ok = Fail("bind " + source);
        }
    }
    (void) closedir(dev);
    std::string log = stage + "/log";
    if (ok && socket_path.empty()) {
        // nothing in place of "log"
    } else if (!ok || close(open(log.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666)) != 0 ||
               mount(socket_path.c_str(), log.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return ok ? Fail("bind the log socket") : false;
    }
    if (mount(stage.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        return Fail("move the new /dev in place");
    }
    return true;
}

void RemoveDir()
{
    if (!g_dir.empty()) {
        (void) unlink((g_dir + "/log").c_str());
        (void) rmdir((g_dir + "/dev").c_str());
        (void) rmdir(g_dir.c_str());
    }
}

// --nowhere: this process takes a namespace whose /dev has no log and
// becomes the command.
int RunWithNoLog(char** command)
{
    char stage_template[] = "/tmp/devlog-nowhere.XXXXXX";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Fail("a mount namespace of its own");
        return 125;
    }
    if (mkdtemp(stage_template) == nullptr) {
        Fail("mkdtemp");
        return 125;
    }
    std::string stage = std::string(stage_template) + "/dev";
    bool laid_out = LayOutDev(stage, "");
    // Moved onto /dev (or never mounted), the stage leaves empty
    // directories behind; the host's /tmp keeps none of them.
    (void) umount2(stage.c_str(), MNT_DETACH);
    (void) rmdir(stage.c_str());
    (void) rmdir(stage_template);
    if (!laid_out) {
        return 125;
    }
    execvp(command[0], command);
    Fail(std::string("exec ") + command[0]);
    return 127;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string lines_path;
    bool keep_status = false;
    bool nowhere = false;
    int first = 1;
    for (; first < argc; ++first) {
        std::string arg = argv[first];
        if (arg == "--lines" && first + 1 < argc) {
            lines_path = argv[++first];
        } else if (arg == "--keep-status") {
            keep_status = true;
        } else if (arg == "--nowhere") {
            nowhere = true;
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            first = argc;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: devlog-watch [--lines FILE] [--keep-status] -- COMMAND [ARG...]\n"
                        "       devlog-watch --nowhere -- COMMAND [ARG...]\n");
        return 2;
    }
    if (nowhere) {
        return RunWithNoLog(argv + first);
    }

    char dir_template[] = "/tmp/devlog-watch.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        Fail("mkdtemp");
        return 125;
    }
    g_dir = dir_template;
    std::string socket_path = g_dir + "/log";
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    socket_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // A big queue: a burst of lines is taken as it comes, no sender waits.
    int queue = 4 << 20;
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(socket_path.c_str(), 0666) != 0) {
        Fail("socket " + socket_path);
        RemoveDir();
        return 125;
    }
    (void) setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        Fail("pipe2");
        RemoveDir();
        return 125;
    }
    pid_t pid = fork();
    if (pid == 0) {
        (void) close(report[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            Fail("a mount namespace of its own");
            _exit(125);
        }
        if (!LayOutDev(g_dir + "/dev", socket_path)) {
            _exit(125);
        }
        (void) write(report[1], "", 1);
        (void) close(report[1]);
        execvp(argv[first], argv + first);
        Fail(std::string("exec ") + argv[first]);
        _exit(127);
    }
    (void) close(report[1]);
    char ready = 1;
    bool started = pid > 0 && read(report[0], &ready, 1) == 1 && ready == '\0';
    (void) close(report[0]);

    FILE* out = lines_path.empty() ? nullptr : fopen(lines_path.c_str(), "we");
    std::map<std::string, unsigned long> per_sender;
    unsigned long total = 0;
    int status = 0;
    bool ended = pid <= 0;
    std::vector<char> buf(65536);
    for (;;) {
        struct pollfd p = {sock, POLLIN, 0};
        int r = poll(&p, 1, ended ? 0 : 100);
        if (r > 0) {
            ssize_t n;
            while ((n = recv(sock, buf.data(), buf.size(), MSG_DONTWAIT)) >= 0) {
                std::string record(buf.data(), static_cast<size_t>(n));
                ++per_sender[Sender(record)];
                ++total;
                if (!keep_status) {
                    fprintf(stderr, "devlog-watch: line from %s: %s\n", Sender(record).c_str(), record.c_str());
                }
                if (out != nullptr) {
                    fprintf(out, "%s\n", record.c_str());
                }
            }
            continue;
        }
        if (ended) {
            break;  // drained after the command's end
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
    }
    if (!ended) {
        (void) waitpid(pid, &status, 0);
    }
    if (out != nullptr) {
        (void) fclose(out);
    }
    (void) close(sock);
    RemoveDir();
    if (!started) {
        fprintf(stderr, "devlog-watch: the command was not started\n");
        return 125;
    }
    if (total > 0 && !keep_status) {
        fprintf(stderr, "devlog-watch: %lu lines reached /dev/log:\n", total);
        for (const auto& s : per_sender) {
            fprintf(stderr, "  %6lu  %s\n", s.second, s.first.c_str());
        }
        return 1;
    }
    if (!keep_status) {
        fprintf(stderr, "devlog-watch: no line reached /dev/log\n");
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
