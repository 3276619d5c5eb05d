#include "uevent.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The multicast group the kernel sends its uevents to (udev's re-sent
// events go to another one).
const unsigned int kKernelGroup = 1;

}  // namespace

extern "C" int uevent_open_socket(int buf_sz, bool passcred)
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    // The forced size passes the system's limit, which root may do; the
    // plain one is the fallback for everyone else.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf_sz, sizeof buf_sz) != 0) {
        (void) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf_sz, sizeof buf_sz);
    }
    int on = passcred ? 1 : 0;
    if (passcred && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        int saved = errno;
        (void) close(fd);
        errno = saved;
        return -1;
    }
    struct sockaddr_nl addr;
    memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;  // the kernel picks the port
    addr.nl_groups = kKernelGroup;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        int saved = errno;
        (void) close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

extern "C" ssize_t uevent_kernel_recv(int socket, void* buffer, size_t length, bool require_group, uid_t* uid)
{
    struct iovec iov = {buffer, length};
    struct sockaddr_nl addr;
    memset(&addr, 0, sizeof addr);
    char control[CMSG_SPACE(sizeof(struct ucred))];
    struct msghdr hdr;
    memset(&hdr, 0, sizeof hdr);
    hdr.msg_name = &addr;
    hdr.msg_namelen = sizeof addr;
    hdr.msg_iov = &iov;
    hdr.msg_iovlen = 1;
    hdr.msg_control = control;
    hdr.msg_controllen = sizeof control;

    // MSG_TRUNC: the result is the event's full length, so an event that
    // did not fit shows as one of `length` bytes or more.
    ssize_t n = recvmsg(socket, &hdr, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n <= 0) {
        return n;
    }

    const struct ucred* cred = nullptr;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&hdr); c != nullptr; c = CMSG_NXTHDR(&hdr, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(struct ucred))) {
            cred = reinterpret_cast<const struct ucred*>(CMSG_DATA(c));
        }
    }
    if (cred != nullptr && uid != nullptr) {
        *uid = cred->uid;
    }

    bool from_kernel = hdr.msg_namelen >= sizeof addr && addr.nl_family == AF_NETLINK && addr.nl_pid == 0;
    bool root_sender = cred == nullptr || cred->uid == 0;
    bool broadcast = !require_group || addr.nl_groups != 0;
    if (!from_kernel || !root_sender || !broadcast) {
        // Anyone with the right capability may multicast on this family;
        // only the kernel's own events are passed on.
        memset(buffer, 0, length);
        errno = EIO;
        return -1;
    }
    return n;
}
