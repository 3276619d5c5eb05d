// korvane-bench-client: the smallest client of the service socket, the floor
// korvanectl is measured against as a whole process.
//
//   korvane-bench-client SOCKET TEXT
//
// Connects to SOCKET, writes TEXT in one write, reads once and prints what
// came. Nothing else: no option parsing, no timeout, no second read (a
// query's reply is a few dozen bytes and comes in one piece). Exit status 0
// when a reply came, 1 otherwise.
// It uses the C library only: the program loads no other library.

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: korvane-bench-client SOCKET TEXT\n", stderr);
        return 64;
    }
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = strlen(argv[1]);
    if (len >= sizeof addr.sun_path) {
        return 1;
    }
    memcpy(addr.sun_path, argv[1], len);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return 1;
    }
    size_t size = strlen(argv[2]);
    if (write(fd, argv[2], size) != static_cast<ssize_t>(size)) {
        return 1;
    }
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        return 1;
    }
    (void) fwrite(buf, 1, static_cast<size_t>(n), stdout);
    close(fd);
    return 0;
}
