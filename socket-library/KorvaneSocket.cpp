#include "KorvaneSocket.h"

#include <cerrno>
#include <cstring>
#include <stddef.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "Diagnostics.h"
#include "MaskSecret.h"

namespace {

// Abstract names: exactly these characters behind the leading zero byte, no
// terminating zero. A daemon binding the name with a trailing zero is another
// address and is not found.
const char kPelkmodemName[] = "pelkmodem";
const char kModemLogName[] = "modem_log_service";
const size_t kReadSize = 1024;

const int kLogErr = LOG_USER | LOG_ERR;
const int kLogInfo = LOG_USER | LOG_INFO;

// Fills an abstract address and returns the length to pass to connect: the
// family, the zero byte and the name, nothing behind.
socklen_t AbstractAddress(sockaddr_un* addr, const char* name, size_t name_len)
{
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    addr->sun_path[0] = '\0';
    memcpy(addr->sun_path + 1, name, name_len);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_len);
}

}  // namespace

KorvaneSocket::KorvaneSocket() {}

KorvaneSocket::~KorvaneSocket() {}

int KorvaneSocket::CreateTempClient(int* fd)
{
    *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s:create socket error! [%d:%s]", __func__, err, strerror(err));
        errno = err;
        return -1;
    }

    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::string path = ServiceSocketPath();
    int ret = -1;
    // A path cut to fit sun_path would name another file; refuse it instead.
    if (path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
    } else {
        memcpy(addr.sun_path, path.c_str(), path.size());
        ret = connect(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (ret < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s:connect atservice error! [%d:%s]", __func__, err, strerror(err));
        close(*fd);
        *fd = -1;
        errno = err;
        return -1;
    }
    return 0;
}

int KorvaneSocket::CreateTempModemClient(int* fd, MODEM_SERIVCE_TYPE service_type)
{
    *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s:create socket error! [%d:%s]", __func__, err, strerror(err));
        errno = err;
        return -1;
    }

    sockaddr_un addr;
    socklen_t len;
    switch (service_type) {
    case PELKMODEM_SERVICE:
        len = AbstractAddress(&addr, kPelkmodemName, sizeof(kPelkmodemName) - 1);
        break;
    case MODEMLOG_SERVICE:
        len = AbstractAddress(&addr, kModemLogName, sizeof(kModemLogName) - 1);
        break;
    default:
        DiagnosticAt(kDiagError, kLogErr, "%s Error modemlog service type!", __func__);
        close(*fd);
        *fd = -1;
        errno = EINVAL;
        return -1;
    }

    if (connect(*fd, reinterpret_cast<sockaddr*>(&addr), len) < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s:connect modem service error! [%d:%s]", __func__, err, strerror(err));
        close(*fd);
        *fd = -1;
        errno = err;
        return -1;
    }
    return 0;
}

int KorvaneSocket::SendandWaitResponse(int* fd, std::string* req, std::string* rsp, timeval* timeout)
{
    DiagnosticAt(kDiagInfo, kLogInfo, "enter function %s\n", __func__);
    if (req == nullptr || rsp == nullptr) {
        DiagnosticAt(kDiagError, kLogErr, "%s : req or rsp is NULL!", __func__);
        return -1;
    }

    char buf[kReadSize];
    memset(buf, 0, sizeof(buf));

    // One send, like a write, but a peer that has gone away gives EPIPE here
    // instead of a SIGPIPE that would end the calling program.
    ssize_t n = send(*fd, req->data(), req->size(), MSG_NOSIGNAL);
    if (n < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s:write error! [%d:%s]", __func__, err, strerror(err));
        errno = err;
        return -1;
    }
    // A key command carries the key in clear; the log shows asterisks.
    DiagnosticAt(kDiagInfo, kLogInfo, "%s : n = %d, write_req is %s", __func__, static_cast<int>(n),
           MaskSecret(*req).c_str());

    // FD_SET on a descriptor beyond the set would write past it.
    if (*fd < 0 || *fd >= FD_SETSIZE) {
        DiagnosticAt(kDiagError, kLogErr, "%s : select error!", __func__);
        errno = EBADF;
        return -1;
    }
    fd_set readfds;
    FD_ZERO(&readfds);
    FD_SET(*fd, &readfds);
    int ready = select(*fd + 1, &readfds, nullptr, nullptr, timeout);
    if (ready == 0) {
        DiagnosticAt(kDiagError, kLogErr, "%s : time out!", __func__);
        return 0;
    }
    if (ready < 0) {
        int err = errno;
        DiagnosticAt(kDiagError, kLogErr, "%s : select error!", __func__);
        errno = err;
        return -1;
    }

    n = read(*fd, buf, sizeof(buf));
    if (n <= 0) {
        int err = n == 0 ? 0 : errno;
        // A peer that closed without answering leaves errno at 0.
        DiagnosticAt(kDiagError, kLogErr, "%s:read socket error! [%d:%s]", __func__, err, strerror(err));
        errno = err;
        return -1;
    }
    rsp->assign(buf, strnlen(buf, static_cast<size_t>(n)));
    DiagnosticAt(kDiagInfo, kLogInfo, "%s : n = %d, read_rsp is %s", __func__, static_cast<int>(n), rsp->c_str());
    return ready;
}

void KorvaneSocket::CloseTempCLient(int* fd)
{
    DiagnosticAt(kDiagInfo, kLogInfo, "enter function %s\n", __func__);
    if (*fd >= 0) {
        close(*fd);
    }
    *fd = -1;
}

int KorvaneSocket::SendOnlyOnce(std::string* req, std::string* rsp, timeval* timeout)
{
    DiagnosticAt(kDiagInfo, kLogInfo, "enter function %s\n", __func__);
    int fd = -1;
    if (CreateTempClient(&fd) < 0) {
        return -1;
    }
    int ret = SendandWaitResponse(&fd, req, rsp, timeout);
    CloseTempCLient(&fd);
    return ret;
}
