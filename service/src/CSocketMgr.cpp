#include "CSocketMgr.h"

#include "Audit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BoardPaths.h"
#include "CmdInvoker.h"
#include "DebugLog.h"
#include "MaskSecret.h"
#include "QueueNotice.h"

namespace {

const int kListenBacklog = 100;
// Bounds the loop's rate when clients stream requests. Only a pass that ran
// a command pauses: a pass that only accepted a client or saw one leave goes
// straight back to select, so a new connection's first request is not held
// behind a pause that bounds nothing. The pause holds back requests only: a
// reply the command thread finishes during it is written at once.
const useconds_t kPassPauseUs = 2000;
// Root only; with a socket group its members too. Set whatever the umask
// the service was started with (some init systems start daemons under 000).
const mode_t kRootOnlyMode = 0600;
const mode_t kGroupMode = 0660;
// Bounds the buffers of the user and group database look-ups.
const size_t kMaxLookupBuffer = 1 << 20;

size_t LookupBufferSize(int sysconf_name)
{
    long hint = sysconf(sysconf_name);
    return hint > 0 ? static_cast<size_t>(hint) : 1024;
}

// The id of the group called `name`: 0, or -1 when there is none (or the
// group database cannot be read).
int LookUpGroup(const std::string& name, gid_t* gid)
{
    std::vector<char> buf(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    for (;;) {
        struct group gr;
        struct group* found = nullptr;
        int rc = getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < kMaxLookupBuffer) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) {
            return -1;
        }
        *gid = gr.gr_gid;
        return 0;
    }
}

// True when the user `uid` is a member of `group` in the user and group
// databases: its login group, or one of its supplementary groups. A uid
// without a user entry is a member of nothing.
bool UserInGroup(uid_t uid, gid_t group)
{
    std::vector<char> buf(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < kMaxLookupBuffer) {
        buf.resize(buf.size() * 2);
    }
    if (rc != 0 || found == nullptr) {
        return false;
    }
    // getgrouplist puts the login group in the list itself.
    std::vector<gid_t> groups(32);
    for (int tries = 0; tries < 8; ++tries) {
        int count = static_cast<int>(groups.size());
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<size_t>(count));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        // -1: the list was too short; count is the length it needs.
        groups.resize(std::max(static_cast<size_t>(count), groups.size() * 2));
    }
    return false;
}

// True when the client at the other end of `fd` has closed its
// connection (both directions: one that only ended its sending still waits
// for the reply).
bool PeerHasClosed(int fd)
{
    struct pollfd p = {fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// Replies finished on the command thread, for the loop to write. An eventfd
// wakes the loop's select when one arrives.
struct CSocketMgr::ReplyBox {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> replies;
    int wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool closed = false;

    ~ReplyBox()
    {
        if (wakefd >= 0) {
            (void) close(wakefd);
        }
    }
    void Post(int fd, const std::string& rsp)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (closed) {
            return;  // the server is gone; its client with it
        }
        replies.emplace_back(fd, rsp);
        uint64_t one = 1;
        (void) !write(wakefd, &one, sizeof one);
    }
    std::vector<std::pair<int, std::string>> Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        uint64_t count;
        (void) !read(wakefd, &count, sizeof count);
        std::vector<std::pair<int, std::string>> taken;
        taken.swap(replies);
        return taken;
    }
};

CSocketMgr::CSocketMgr()
    : m_running_(1),
      m_serverfd_(-1),
      m_clientnum_(0),
      MAX_CLIENT_NUMBER(20),
      m_socketbuf_(),
      tid(),
      m_thread_started_(false),
      m_replies_(std::make_shared<ReplyBox>()),
      m_socket_gid_(kNoSocketGroup)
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
    {
        // A command still running posts its reply to no one.
        std::lock_guard<std::mutex> hold(m_replies_->lock);
        m_replies_->closed = true;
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

int CSocketMgr::SetSocketGroup(const std::string& group)
{
    m_socket_group_ = group;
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

    std::string path = ServiceSocketPath();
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

    if (::bind(m_serverfd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        (void) close(m_serverfd_);
        m_serverfd_ = -1;
        DebugLog::Error("Bind socket error, bind_result = %d", -1);
        return -1;
    }
    // Before listen: until then a connect is refused whatever the file's
    // mode, so no client ever reaches the socket with the umask's mode.
    if (SetSocketAccess(path) < 0) {
        (void) close(m_serverfd_);
        m_serverfd_ = -1;
        (void) unlink(path.c_str());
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

int CSocketMgr::SetSocketAccess(const std::string& path)
{
    m_socket_gid_ = kNoSocketGroup;
    mode_t mode = kRootOnlyMode;
    if (!m_socket_group_.empty()) {
        gid_t gid = kNoSocketGroup;
        if (LookUpGroup(m_socket_group_, &gid) != 0) {
            // A misspelt group must not open the socket to anyone else.
            DebugLog::Error("socket group %s does not exist; only root may command the service",
                            m_socket_group_.c_str());
        } else if (fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), gid, AT_SYMLINK_NOFOLLOW) != 0) {
            int err = errno;
            DebugLog::Error("cannot give %s to group %s: %s; only root may command the service", path.c_str(),
                            m_socket_group_.c_str(), strerror(err));
        } else {
            m_socket_gid_ = gid;
            mode = kGroupMode;
        }
    }
    // The directory is the device's /run, which only root writes: the path
    // still names the socket just bound.
    if (chmod(path.c_str(), mode) != 0) {
        int err = errno;
        DebugLog::Error("cannot set mode %04o on %s: %s", static_cast<unsigned>(mode), path.c_str(), strerror(err));
        m_socket_gid_ = kNoSocketGroup;
        return -1;
    }
    return 0;
}

bool CSocketMgr::PeerMayCommand(int clientfd, long* uid) const
{
    *uid = -1;
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(clientfd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    *uid = static_cast<long>(cred.uid);
    // The service's own user may: it owns the socket file anyway (the same
    // as root on a board; a service run by a developer serves its own user).
    if (cred.uid == 0 || cred.uid == geteuid()) {
        return true;
    }
    if (m_socket_gid_ == kNoSocketGroup) {
        return false;
    }
    return cred.gid == m_socket_gid_ || UserInGroup(cred.uid, m_socket_gid_);
}

void* CSocketMgr::AcceptAndRWThread(void* arg)
{
    static_cast<CSocketMgr*>(arg)->HandleAcceptandRW();
    return nullptr;
}

int CSocketMgr::HandleAcceptandRW()
{
    DebugLog::Info("Enter CSocketMgr:HandleAcceptandRW");
    // What the clients' commands were handed names the loop's thread: a
    // loop started again makes them afresh.
    m_calls_.clear();
    int maxfd = -1;
    while (m_running_ > 0) {
        fd_set readfds;
        FD_ZERO(&readfds);
        AddServerSocketfd(&readfds, &maxfd);
        AddClientSocketfd(&readfds, &maxfd);
        // A StopWork since the loop's test took the server socket away
        // before it went into the set: select would sleep for good.
        if (m_running_ <= 0) {
            break;
        }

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
        (void) DealFinishedReplies(&readfds);
        if (DealClientCmd(&readfds) > 0) {
            PauseAfterPass();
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
    int wakefd = m_replies_->wakefd;
    if (wakefd >= 0 && wakefd < FD_SETSIZE) {
        FD_SET(wakefd, sockfdset);
        if (*maxfd < wakefd) {
            *maxfd = wakefd;
        }
    }
    return 0;
}

int CSocketMgr::AddClientSocketfd(fd_set* sockfdset, int* maxfd)
{
    DebugLog::Debug("AddClientSocketfd m_client_list_.size  = %d", static_cast<int>(m_client_list_.size()));
    for (int fd : m_client_list_) {
        DebugLog::Debug("AddClientSocketfd iter = %d", fd);
        if (m_busy_.count(fd) != 0) {
            continue;  // its command runs; its next request waits for the reply
        }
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
    long uid = -1;
    if (!PeerMayCommand(clientfd, &uid)) {
        // Closed unread and uncounted: a stranger neither runs a command nor
        // takes the place of a client at the limit.
        DebugLog::Warn("%s: client(%d) of uid %ld refused: only root%s%s may command the service",
                       "DealClientAccept", clientfd, uid, m_socket_gid_ == kNoSocketGroup ? "" : " and group ",
                       m_socket_gid_ == kNoSocketGroup ? "" : m_socket_group_.c_str());
        AuditRefusedPeer(SocketPeer(clientfd));
        (void) close(clientfd);
        return 0;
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
    // newcomer, without a word to either; one whose command still runs keeps
    // its place (its descriptor must stay its own until the reply is out).
    for (auto it = m_client_list_.rbegin(); it != m_client_list_.rend(); ++it) {
        if (m_busy_.count(*it) == 0) {
            (void) close(*it);
            *it = clientfd;
            return 0;
        }
    }
    DebugLog::Warn("%s: every client waits for a command; client(%d) closed", "DealClientAccept", clientfd);
    (void) close(clientfd);
    return 0;
}

void CSocketMgr::PauseAfterPass()
{
    int wakefd = m_replies_->wakefd;
    if (wakefd < 0) {
        usleep(kPassPauseUs);
        return;
    }
    timespec now;
    (void) clock_gettime(CLOCK_MONOTONIC, &now);
    const long long end_ns = now.tv_sec * 1000000000LL + now.tv_nsec + kPassPauseUs * 1000LL;
    for (;;) {
        (void) clock_gettime(CLOCK_MONOTONIC, &now);
        long long left_ns = end_ns - (now.tv_sec * 1000000000LL + now.tv_nsec);
        if (left_ns <= 0) {
            return;
        }
        timespec left = {static_cast<time_t>(left_ns / 1000000000LL), static_cast<long>(left_ns % 1000000000LL)};
        fd_set only;
        FD_ZERO(&only);
        FD_SET(wakefd, &only);
        int ready = pselect(wakefd + 1, &only, nullptr, nullptr, &left, nullptr);
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return;
        }
        if (ready > 0) {
            (void) DealFinishedReplies(&only);
        }
    }
}

int CSocketMgr::DealFinishedReplies(fd_set* socketfds)
{
    int wakefd = m_replies_->wakefd;
    if (wakefd < 0 || !FD_ISSET(wakefd, socketfds)) {
        return 0;
    }
    std::vector<std::pair<int, std::string>> replies = m_replies_->Take();
    for (const auto& reply : replies) {
        SendReply(reply.first, reply.second);
        // Read from again from the next pass on; an end of file it sent
        // meanwhile is seen then.
        m_busy_.erase(reply.first);
    }
    return static_cast<int>(replies.size());
}

void CSocketMgr::SendReply(int fd, const std::string& rsp)
{
    if (rsp.empty()) {
        return;  // nothing to write (a dropped command's client has gone)
    }
    DebugLog::Info("client_rsp = %s", rsp.c_str());
    // MSG_DONTWAIT: a client that never reads its replies must not freeze
    // the thread that serves everyone else; it loses its own replies instead.
    ssize_t wlen = send(fd, rsp.data(), rsp.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wlen < 0) {
        DebugLog::Error("%s : write socket error!", "DealClientCmd");
    } else {
        DebugLog::Info("%s : wlen = %d, write socket is %s", "DealClientCmd", static_cast<int>(wlen), rsp.c_str());
    }
}

struct CSocketMgr::ClientCalls {
    CmdInvoker::ReplyHandler reply_to;
    CmdInvoker::ClientHooks hooks;
};

CSocketMgr::ClientCalls& CSocketMgr::CallsOf(int fd)
{
    // Made once per descriptor number (below FD_SETSIZE, as every client
    // is) and kept: they name nothing but the descriptor, so a client that
    // gets the number of one gone takes them over as they are. Every
    // request would otherwise build them anew, its reply handler on the heap.
    if (m_calls_.size() <= static_cast<size_t>(fd)) {
        m_calls_.resize(static_cast<size_t>(fd) + 1);
    }
    std::unique_ptr<ClientCalls>& calls = m_calls_[static_cast<size_t>(fd)];
    if (calls) {
        return *calls;
    }
    calls.reset(new ClientCalls);
    // A reply given at once is written here; one finished later on the
    // command thread goes through the reply box, which a command still
    // running keeps alive when the server is gone.
    const std::thread::id loop = std::this_thread::get_id();
    std::shared_ptr<ReplyBox> box = m_replies_;
    calls->reply_to = [this, fd, loop, box](const std::string& rsp) {
        if (std::this_thread::get_id() == loop) {
            SendReply(fd, rsp);
        } else {
            box->Post(fd, rsp);
        }
    };
    // A client that asks (by the address it bound) is told at once when
    // its command has to wait behind other work.
    // Its address is looked at only then: most commands are answered
    // without a wait, and a look per request is a system call each.
    calls->hooks.queued = [this, fd](const std::string& notice) {
        if (PeerAsksForQueueNotices(fd)) {
            SendReply(fd, notice);
        }
    };
    // Its descriptor stays open until the reply is written, whatever the
    // client does meanwhile, so the invoker's threads may look at it.
    calls->hooks.still_waiting = [fd] { return !PeerHasClosed(fd); };
    // Looked up (its credentials and program) only for a command the
    // audit trail records.
    calls->hooks.peer_of = [fd] { return SocketPeer(fd); };
    return *calls;
}

const CmdInvoker::ReplyHandler& CSocketMgr::ReplyTo(int fd) { return CallsOf(fd).reply_to; }

const CmdInvoker::ClientHooks& CSocketMgr::HooksOf(int fd) { return CallsOf(fd).hooks; }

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
        // The request is exactly the bytes of this read, up to a zero byte;
        // kept in a string the loop reuses, as every request passes here.
        std::string& req = m_request_;
        req.clear();
        if (n > 0) {
            req.assign(m_socketbuf_, strnlen(m_socketbuf_, static_cast<size_t>(n)));
        }
        if (DebugLog::Writes(MMI_LOG_INFO)) {
            DebugLog::Info("%s : read socket(%d) is %s", "DealClientCmd", fd, MaskSecret(req).c_str());
        }
        if (n <= 0) {
            // A client that closes its end is the normal end of a connection.
            DebugLog::Info("clienfd : %d exit!", fd);
            FD_CLR(fd, socketfds);
            (void) close(fd);
            it = m_client_list_.erase(it);
            m_clientnum_--;
            continue;
        }

        bool answered = CmdInvoker::GetInstance()->Dispatch(req, ReplyTo(fd), HooksOf(fd));
        if (!answered) {
            m_busy_.insert(fd);
        }
        ++served;
        ++it;
    }
    return served;
}
