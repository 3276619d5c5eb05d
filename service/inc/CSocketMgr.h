#ifndef KORVANE_CSOCKETMGR_H
#define KORVANE_CSOCKETMGR_H

#include <atomic>
#include <list>
#include <memory>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/select.h>
#include <sys/types.h>
#include <vector>

#include "CmdInvoker.h"

// The service's command socket server: a UNIX stream socket at
// "/run/korvaneservice_socket" (under the device root), up to 20 clients, one
// thread that accepts, reads one request per readable client and pass, runs
// it through the command invoker and writes the reply back. One read is one
// request; there is no framing.
//
// What needs no reading of the files (`query version`) is answered in the
// same pass. A query that reads them goes to the invoker's query threads
// (reading a large rule file takes long), a command that may change files to
// its command thread, which can take many seconds (a package, an rsyslog
// restart): its client is not read from until the reply is written, and
// every other client goes on being served meanwhile. The invoker's thread
// posts the finished reply back, and the loop writes it.
//
// Only root may command the service: the socket gets mode 0600 right after
// bind, whatever the umask (0660 and the group of SetSocketGroup, when that
// group exists), and every accepted peer is checked by its credentials
// (SO_PEERCRED) before anything is read from it.
class CSocketMgr {
public:
    CSocketMgr();
    virtual ~CSocketMgr();

    // 0 when the socket listens and the server thread runs, -1 otherwise.
    int StartWork();
    // Ends the loop at its next test and closes the listening socket.
    int StopWork();
    // The group whose members may command the service besides root, by
    // name ("" for root only). Call before StartWork; returns 0.
    int SetSocketGroup(const std::string& group);

    int CreateSocketServer();
    static void* AcceptAndRWThread(void* arg);
    int HandleAcceptandRW();
    int AddServerSocketfd(fd_set* sockfdset, int* maxfd);
    int AddClientSocketfd(fd_set* sockfdset, int* maxfd);
    int DealClientAccept(fd_set* socketfds);
    // Serves every ready client once; returns the number of requests run.
    int DealClientCmd(fd_set* socketfds);

    // Where the command thread leaves finished replies; outlives the server
    // when a command is still running as it goes.
    struct ReplyBox;

private:
    // Both written by StopWork on another thread, read by the loop.
    std::atomic<int> m_running_;
    std::atomic<int> m_serverfd_;
    std::list<int> m_client_list_;
    int m_clientnum_;
    const int MAX_CLIENT_NUMBER;
    char m_socketbuf_[1024];
    // The request being served, as text (its buffer reused from pass to pass).
    std::string m_request_;
    pthread_t tid;
    bool m_thread_started_;

    // Gives the bound socket file its owner group and mode; -1 when the
    // mode could not be set (the socket must then not be served).
    int SetSocketAccess(const std::string& path);
    // True when the peer of `clientfd` may send commands; *uid is its uid
    // (-1 when its credentials cannot be read).
    bool PeerMayCommand(int clientfd, long* uid) const;

    // The pause after a pass that ran a command: no request is read during
    // it, but a reply the command thread finishes meanwhile is written at
    // once (a short setting is not held back by the pause).
    void PauseAfterPass();
    // Writes the replies the command thread finished, and serves their
    // clients again. Returns the number written.
    int DealFinishedReplies(fd_set* socketfds);
    void SendReply(int fd, const std::string& rsp);

    // Clients whose command runs on the command thread: not read from, not
    // displaced at the client limit, until their reply is written.
    std::set<int> m_busy_;
    std::shared_ptr<ReplyBox> m_replies_;

    // What the command invoker is handed for a client's commands (where its
    // reply goes, how to learn whether it still waits, who it is), made
    // once per descriptor number.
    struct ClientCalls;
    std::vector<std::unique_ptr<ClientCalls>> m_calls_;
    ClientCalls& CallsOf(int fd);
    const CmdInvoker::ReplyHandler& ReplyTo(int fd);
    const CmdInvoker::ClientHooks& HooksOf(int fd);

    std::string m_socket_group_;
    // The group's id once the socket carries it; kNoSocketGroup: root only.
    gid_t m_socket_gid_;
    static constexpr gid_t kNoSocketGroup = static_cast<gid_t>(-1);
};

#endif
