#include "KorvaneMonitor.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/types.h>

#include "DebugLog.h"
#include "uevent.h"

namespace {

const int kReceiveBufferBytes = 256 * 1024;
// The largest event taken is one byte below this; the two bytes more in the
// buffer always leave room for the double zero that ends the block.
const size_t kEventLimit = 1024;
const size_t kEventBufferBytes = kEventLimit + 2;

}  // namespace

KorvaneMonitor::KorvaneMonitor() : m_uevent_fd_(-1), m_overruns_(0) {}

KorvaneMonitor::~KorvaneMonitor() {}

// A result of 0 means only that the thread was created; the socket is opened later, on that
// thread, and a failure there is just logged.
int KorvaneMonitor::StartWork()
{
    pthread_attr_t attr;
    pthread_t tid;
    int created = pthread_attr_init(&attr);
    if (created == 0) {
        (void) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        created = pthread_create(&tid, &attr, ListenThreadFunc, this);
        (void) pthread_attr_destroy(&attr);
    }
    if (created != 0) {
        DebugLog::Error("Create ListenThreadFunc error!");
        return -1;
    }
    return 0;
}

void* KorvaneMonitor::ListenThreadFunc(void* params)
{
    DebugLog::Debug("enter function %s", "ListenThreadFunc");
    if (params == nullptr) {
        return nullptr;
    }
    KorvaneMonitor* self = static_cast<KorvaneMonitor*>(params);
    int fd = uevent_open_socket(kReceiveBufferBytes, true);
    self->m_uevent_fd_ = fd;
    if (fd == -1) {
        DebugLog::Error("%s: uevent socket init failed !", "ListenThreadFunc");
        return nullptr;
    }
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int ready = poll(&pfd, 1, -1);
        if (ready <= 0) {
            continue;  // EINTR
        }
        if ((pfd.revents & POLLNVAL) != 0) {
            DebugLog::Error("%s: uevent socket is gone, the monitor ends", "ListenThreadFunc");
            return nullptr;
        }
        // Read on an error as on data: a receive-buffer overrun (events lost
        // while nobody read) shows as POLLERR beside POLLIN, and only a
        // receive takes the error off the socket; left there, poll would
        // report it again at once, for ever.
        if ((pfd.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            self->UeventHandle(fd);
        }
    }
    return nullptr;
}

int KorvaneMonitor::UeventHandle(int uevent_fd)
{
    DebugLog::Debug("enter function %s", "UeventHandle");
    char buffer[kEventBufferBytes];
    uid_t uid = static_cast<uid_t>(-1);
    for (;;) {
        ssize_t len = uevent_kernel_recv(uevent_fd, buffer, kEventLimit, true, &uid);
        if (len < 0 && errno == ENOBUFS) {
            // The kernel dropped events while the buffer was full; the
            // error is taken off the socket by this receive, and what is
            // queued after it is read on.
            ++m_overruns_;
            DebugLog::Error("uevent socket overrun: events were lost (%u overruns so far)", m_overruns_);
            continue;
        }
        if (len < 0 && (errno == EINTR || errno == EIO)) {
            continue;  // EIO: a message not from the kernel, passed over
        }
        if (len <= 0) {
            break;  // EAGAIN: all read
        }
        if (static_cast<size_t>(len) >= kEventLimit) {
            DebugLog::Error("uevent_kernel_recv overflow!discard it!");
            continue;
        }
        DebugLog::Debug("%s : length = %d", "UeventHandle", static_cast<int>(len));
        buffer[len] = '\0';
        buffer[len + 1] = '\0';
        UeventParse(buffer);
    }
    return 0;
}

int KorvaneMonitor::UeventParse(char* msg)
{
    DebugLog::Debug("enter function %s", "UeventParse");
    while (*msg != '\0') {
        DebugLog::Debug("%s : msg = %s", "UeventParse", msg);
        while (*msg != '\0') {
            ++msg;
        }
        // Steps over the zero that ends this string; a second zero there stops the outer loop.
        ++msg;
    }
    return 0;
}
