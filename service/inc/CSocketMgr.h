#ifndef KORVANE_CSOCKETMGR_H
#define KORVANE_CSOCKETMGR_H

#include <atomic>
#include <list>
#include <pthread.h>
#include <string>
#include <sys/select.h>

// The service's command socket server: a UNIX stream socket at
// "/run/korvaneservice_socket" (under the device root), up to 20 clients, one
// thread that accepts, reads one request per readable client and pass, runs
// it through the command invoker and writes the reply back. One read is one
// request; there is no framing.
class CSocketMgr {
public:
    CSocketMgr();
    virtual ~CSocketMgr();

    // 0 when the socket listens and the server thread runs, -1 otherwise.
    int StartWork();
    // Ends the loop at its next test and closes the listening socket.
    int StopWork();

    int CreateSocketServer();
    static void* AcceptAndRWThread(void* arg);
    int HandleAcceptandRW();
    int AddServerSocketfd(fd_set* sockfdset, int* maxfd);
    int AddClientSocketfd(fd_set* sockfdset, int* maxfd);
    int DealClientAccept(fd_set* socketfds);
    // Serves every ready client once; returns the number of requests run.
    int DealClientCmd(fd_set* socketfds);

private:
    // Both written by StopWork on another thread, read by the loop.
    std::atomic<int> m_running_;
    std::atomic<int> m_serverfd_;
    std::list<int> m_client_list_;
    int m_clientnum_;
    const int MAX_CLIENT_NUMBER;
    char m_socketbuf_[1024];
    pthread_t tid;
    bool m_thread_started_;
};

#endif
