#include "CSocketMgr.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "CmdInvoker.h"
#include "DebugLog.h"
#include "DevicePath.h"
#include "MaskSecret.h"

namespace {

const char kServiceSocketPath[] = "/run/korvaneservice_socket";
const int kListenBacklog = 100;
// Bounds the loop's rate when clients stream requests. Only a pass that ran
// a command pauses: a pass that only accepted a client or saw one leave goes
// straight back to select, so a new connection's first request is not held
// behind a pause that bounds nothing.
const useconds_t kPassPauseUs = 2000;

}  // namespace

CSocketMgr::CSocketMgr()
    : m_running_(1), m_serverfd_(-1), m_clientnum_(0), MAX_CLIENT_NUMBER(20), m_socketbuf_(), tid(), m_thread_started_(false)
{
}

CSocketMgr::~CSocketMgr()
{
    // The running service never deletes its server; whoever does must not
    // leave the thread running on a freed object.
    if (m_thread_started_) {
        StopWork();
        (void) pthread_join(tid, nullptr);
    }
    for (int fd : m_client_list_) {
        (void) close(fd);
    }
    m_client_list_.clear();
}

int CSocketMgr::StartWork()
{
    DebugLog::Info("Enter CSocketMgr:StartWork");
    if (CreateSocketServer() < 0) {
        DebugLog::Error("CreateSocketServer Error");
        return -1;
    }
    if (pthread_create(&tid, nullptr, AcceptAndRWThread, this) != 0) {
        DebugLog::Info("Failed to create CSocketMgr CreateAcceptAndRWThread");
        return -1;
    }
    m_thread_started_ = true;
    return 0;
}

int CSocketMgr::StopWork()
{
    m_running_ = 0;
    int serverfd = m_serverfd_.exchange(-1);
    if (serverfd >= 0) {
        // shutdown wakes a select that waits on the socket; close alone
        // would leave the thread asleep.
        (void) shutdown(serverfd, SHUT_RDWR);
        (void) close(serverfd);
    }
    return 0;
}

int CSocketMgr::CreateSocketServer()
{
    DebugLog::Info("Enter CSocketMgr:CreateSocketServer");
    m_serverfd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_serverfd_ < 0) {
        DebugLog::Error("Create socket error, m_serverfd_ = %d", -1);
        m_serverfd_ = -1;
        return -1;
    }

    std::string path = DevicePath(kServiceSocketPath);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        // A device root too long for a socket address: binding a cut path
        // would put the socket where no client looks.
        DebugLog::Error("socket path too long for a UNIX address: %s", path.c_str());
        (void) close(m_serverfd_);
        m_serverfd_ = -1;
        DebugLog::Error("Bind socket error, bind_result = %d", -1);
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    (void) unlink(path.c_str());

    if (bind(m_serverfd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        (void) close(m_serverfd_);
        m_serverfd_ = -1;
        DebugLog::Error("Bind socket error, bind_result = %d", -1);
        return -1;
    }
    if (listen(m_serverfd_, kListenBacklog) < 0) {
        (void) close(m_serverfd_);
        m_serverfd_ = -1;
        DebugLog::Error("listen socket error");
        return -1;
    }
    return 0;
}

void* CSocketMgr::AcceptAndRWThread(void* arg)
{
    static_cast<CSocketMgr*>(arg)->HandleAcceptandRW();
    return nullptr;
}

int CSocketMgr::HandleAcceptandRW()
{
    DebugLog::Info("Enter CSocketMgr:HandleAcceptandRW");
    int maxfd = -1;
    while (m_running_ > 0) {
        fd_set readfds;
        FD_ZERO(&readfds);
        AddServerSocketfd(&readfds, &maxfd);
        AddClientSocketfd(&readfds, &maxfd);

        int ready = select(maxfd + 1, &readfds, nullptr, nullptr, nullptr);
        if (m_running_ <= 0) {
            break;
        }
        if (ready <= 0) {
            DebugLog::Error("%s : select failure(%d)!", "HandleAcceptandRW", ready);
            continue;
        }
        if (DealClientAccept(&readfds) == -1) {
            DebugLog::Error("%s : server accept failure(%d)!", "HandleAcceptandRW", -1);
            break;
        }
        if (DealClientCmd(&readfds) > 0) {
            usleep(kPassPauseUs);
        }
    }
    return -1;
}

int CSocketMgr::AddServerSocketfd(fd_set* sockfdset, int* maxfd)
{
    DebugLog::Debug("Enter CSocketMgr:AddServerSocketfd");
    int serverfd = m_serverfd_;
    if (serverfd < 0) {
        return 0;
    }
    FD_SET(serverfd, sockfdset);
    if (*maxfd < serverfd) {
        *maxfd = serverfd;
    }
    return 0;
}

int CSocketMgr::AddClientSocketfd(fd_set* sockfdset, int* maxfd)
{
    DebugLog::Debug("AddClientSocketfd m_client_list_.size  = %d", static_cast<int>(m_client_list_.size()));
    for (int fd : m_client_list_) {
        DebugLog::Debug("AddClientSocketfd iter = %d", fd);
        FD_SET(fd, sockfdset);
        if (*maxfd < fd) {
            *maxfd = fd;
        }
    }
    return 0;
}

int CSocketMgr::DealClientAccept(fd_set* socketfds)
{
    DebugLog::Debug("Enter CSocketMgr:DealClientAccept");
    int serverfd = m_serverfd_;
    if (serverfd < 0 || !FD_ISSET(serverfd, socketfds)) {
        return 0;
    }
    int clientfd = accept4(serverfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (clientfd < 0) {
        DebugLog::Error("%s server accept error", "DealClientAccept");
        return -1;
    }
    if (clientfd >= FD_SETSIZE) {
        // select cannot watch it; serving it would corrupt the descriptor set.
        DebugLog::Error("%s: client(%d) beyond the select limit, closed", "DealClientAccept", clientfd);
        (void) close(clientfd);
        return 0;
    }
    if (m_clientnum_ < MAX_CLIENT_NUMBER) {
        m_client_list_.push_back(clientfd);
        m_clientnum_++;
        DebugLog::Info("DealClientAccept: m_clientnum_ = %d, new client(%d) join success", m_clientnum_, clientfd);
        return 0;
    }
    // At the limit the most recently joined client makes room for the
    // newcomer, without a word to either.
    int& newest = m_client_list_.back();
    (void) close(newest);
    newest = clientfd;
    return 0;
}

int CSocketMgr::DealClientCmd(fd_set* socketfds)
{
    DebugLog::Debug("Enter CSocketMgr:DealClientCmd");
    int served = 0;
    for (auto it = m_client_list_.begin(); it != m_client_list_.end();) {
        int fd = *it;
        if (!FD_ISSET(fd, socketfds)) {
            ++it;
            continue;
        }
        ssize_t n = read(fd, m_socketbuf_, sizeof m_socketbuf_);
        // The request is exactly the bytes of this read, up to a zero byte.
        std::string req;
        if (n > 0) {
            req.assign(m_socketbuf_, strnlen(m_socketbuf_, static_cast<size_t>(n)));
        }
        DebugLog::Info("%s : read socket(%d) is %s", "DealClientCmd", fd, MaskSecret(req).c_str());
        if (n <= 0) {
            DebugLog::Error("clienfd : %d exit!", fd);
            FD_CLR(fd, socketfds);
            (void) close(fd);
            it = m_client_list_.erase(it);
            m_clientnum_--;
            continue;
        }

        std::string rsp;
        CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
        DebugLog::Info("client_rsp = %s", rsp.c_str());

        // MSG_DONTWAIT: a client that never reads its replies must not freeze
        // the thread that serves everyone else; it loses its own replies instead.
        ssize_t wlen = send(fd, rsp.data(), rsp.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wlen < 0) {
            DebugLog::Error("%s : write socket error!", "DealClientCmd");
        } else {
            DebugLog::Info("%s : wlen = %d, write socket is %s", "DealClientCmd", static_cast<int>(wlen), rsp.c_str());
        }
        ++served;
        ++it;
    }
    return served;
}
