// korvane-bench-standin: the servers korvane-service is measured against.
//
//   korvane-bench-standin echo       SOCKET
//   korvane-bench-standin plain-read SOCKET REPLY-FILE FILE...
//   korvane-bench-standin plain-kept SOCKET REPLY-FILE FILE...
//   korvane-bench-standin same-loop  SOCKET REPLY-FILE FILE...
//   korvane-bench-standin kept-loop  SOCKET REPLY-FILE FILE...
//
// echo: one connection at a time, blocking reads, every request sent back.
// plain-read: the same plain loop; every request reads FILE... line by line
// and is answered with the bytes of REPLY-FILE (the service's own reply, so
// both put the same bytes on the wire).
// plain-kept: the same plain loop, answering from a kept reading of FILE...
// that one stat per file shows unchanged (a changed file is read again).
// same-loop: the service's loop without the service: select over the
// listening socket and up to 20 clients, accept, serve every ready client
// once, pause 2 ms; each request reads FILE... line by line and gets the
// bytes of REPLY-FILE.
// kept-loop: the service's loop as it is now: the same select loop, but the
// files are read once and each request is answered from that reading while
// one stat per file shows them unchanged (a changed file is read again), and
// only a pass that answered a request pauses 2 ms.
//
// A directory among FILE... is not read but looked at with the files: a
// change to it (an entry added, removed or renamed over) counts as a change
// of the reading. Runs until killed. Binds SOCKET (removing a stale file
// first).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"

namespace {

const int kMaxClients = 20;
const useconds_t kPassPauseUs = 2000;

int Listen(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) {
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 100) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void PlainLoop(int server, bool echo, bool kept, const std::string& reply, const std::vector<std::string>& files,
               const std::vector<std::string>& dirs)
{
    kvbench::KeptFiles reading(files, dirs);
    char buf[1024];
    for (;;) {
        int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        ssize_t n;
        while ((n = read(client, buf, sizeof buf)) > 0) {
            if (echo) {
                (void) send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            } else {
                if (kept) {
                    (void) reading.Current();
                } else {
                    (void) kvbench::ReadLineByLine(files);
                }
                (void) send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        close(client);
    }
}

void SameLoop(int server, const std::string& reply, const std::vector<std::string>& files,
              const std::vector<std::string>& dirs, bool kept)
{
    kvbench::KeptFiles reading(files, dirs);
    std::list<int> clients;
    char buf[1024];
    int maxfd = server;
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(server, &ready);
        for (int fd : clients) {
            FD_SET(fd, &ready);
            if (fd > maxfd) {
                maxfd = fd;
            }
        }
        if (select(maxfd + 1, &ready, nullptr, nullptr, nullptr) <= 0) {
            continue;
        }
        if (FD_ISSET(server, &ready)) {
            int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if (static_cast<int>(clients.size()) < kMaxClients) {
                clients.push_back(fd);
            } else {
                close(clients.back());
                clients.back() = fd;
            }
        }
        int served = 0;
        for (auto it = clients.begin(); it != clients.end();) {
            int fd = *it;
            if (!FD_ISSET(fd, &ready)) {
                ++it;
                continue;
            }
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                close(fd);
                it = clients.erase(it);
                continue;
            }
            if (kept) {
                (void) reading.Current();
            } else {
                (void) kvbench::ReadLineByLine(files);
            }
            (void) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ++served;
            ++it;
        }
        if (!kept || served > 0) {
            usleep(kPassPauseUs);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: korvane-bench-standin echo|plain-read|plain-kept|same-loop|kept-loop SOCKET [REPLY-FILE FILE...]\n");
        return 64;
    }
    std::string mode = argv[1];
    std::string reply;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    if (mode != "echo") {
        if (argc < 4) {
            fprintf(stderr, "korvane-bench-standin: %s needs a reply file\n", mode.c_str());
            return 64;
        }
        reply = kvbench::ReadFileOrEmpty(argv[3]);
        // The directories among the paths are only looked at (stat), as
        // the service looks at its include directory.
        for (int i = 4; i < argc; ++i) {
            struct stat st;
            if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
                dirs.push_back(argv[i]);
            } else {
                files.push_back(argv[i]);
            }
        }
    }
    int server = Listen(argv[2]);
    if (server < 0) {
        fprintf(stderr, "korvane-bench-standin: cannot listen on %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    if (mode == "echo" || mode == "plain-read" || mode == "plain-kept") {
        PlainLoop(server, mode == "echo", mode == "plain-kept", reply, files, dirs);
    } else if (mode == "same-loop" || mode == "kept-loop") {
        SameLoop(server, reply, files, dirs, mode == "kept-loop");
    } else {
        fprintf(stderr, "korvane-bench-standin: unknown mode %s\n", mode.c_str());
        return 64;
    }
    return 1;
}
