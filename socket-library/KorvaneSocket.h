#ifndef KORVANE_KORVANESOCKET_H
#define KORVANE_KORVANESOCKET_H

#include <string>
#include <sys/time.h>

// The two modem log daemons a client can reach on their abstract sockets.
// Their names are the daemons' own, fixed by the board's interface.
typedef enum {
    PELKMODEM_SERVICE = 0,  // the pelkmodem daemon, abstract name "pelkmodem"
    MODEMLOG_SERVICE = 1,   // the modem log daemon, abstract name "modem_log_service"
} MODEM_SERIVCE_TYPE;

// Client side of the korvane-service command socket and of the modem log
// daemons' sockets: open a connection, send one request, wait a bounded time
// for one reply, close. The object keeps no state, so one instance may serve
// any number of threads as long as each uses its own descriptor.
//
// Usual sequence: CreateTempClient (or CreateTempModemClient),
// SendandWaitResponse, CloseTempCLient; a new connection for every request.
// Diagnostics go to syslog with facility user. On a failure errno holds the
// cause (0 when the peer closed without answering).
class KorvaneSocket {
public:
    KorvaneSocket();
    virtual ~KorvaneSocket();

    // Connects *fd to the service socket "/run/korvaneservice_socket" (under
    // KORVANE_ROOT when it is set). 0 on success, -1 on failure with *fd
    // already closed.
    int CreateTempClient(int* fd);

    // Connects *fd to the abstract socket of the chosen daemon. 0 on success,
    // -1 on failure (unknown type included) with *fd already closed.
    int CreateTempModemClient(int* fd, MODEM_SERIVCE_TYPE service_type);

    // Writes *req as it is (no terminator, nothing added), waits until *fd is
    // readable or *timeout has passed (null: no limit; select may change the
    // structure) and reads at most 1024 bytes with one read. Returns 1 with
    // *rsp set to the bytes read (cut at the first zero byte), 0 on timeout,
    // -1 on any error. *rsp is left untouched unless a reply was read. The
    // caller closes *fd in every case.
    int SendandWaitResponse(int* fd, std::string* req, std::string* rsp, timeval* timeout);

    void CloseTempCLient(int* fd);

    // CreateTempClient, SendandWaitResponse, CloseTempCLient in one call:
    // the result of SendandWaitResponse, or -1 when the service could not be
    // reached.
    int SendOnlyOnce(std::string* req, std::string* rsp, timeval* timeout);
};

#endif
