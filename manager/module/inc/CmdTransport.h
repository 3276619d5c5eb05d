#ifndef KORVANE_CMDTRANSPORT_H
#define KORVANE_CMDTRANSPORT_H

#include <string>

#include "CmdResponse.h"
#include "KorvaneSocket.h"

// The manager's road to korvane-service: one new connection per request, the
// command text written as it is (no line end, no terminating zero), at most
// 2 seconds of waiting, one read, close. The one instance is shared by every
// controller and has no lock: one request at a time (the UI thread).
class CmdTransport {
public:
    // Created on first use, never deleted while the manager runs.
    static CmdTransport* GetInstance();
    virtual ~CmdTransport();

    // 1: the reply arrived and was handed to cmdResponse->HandleResponse.
    // -7: no cmdResponse. -11: the service could not be reached. -12: no
    // reply within 2 seconds (an empty reply looks the same). -13: writing,
    // waiting or reading failed. On failure cmdResponse keeps its last reply.
    int SendCmdAndWaitResponse(std::string log_cmd, CmdResponse* cmdResponse);

private:
    CmdTransport();
    CmdTransport(const CmdTransport&) = delete;
    CmdTransport& operator=(const CmdTransport&) = delete;

    static CmdTransport* s_instance;

    int m_socket_fd;
    KorvaneSocket* m_korvanesocket_link_;
};

#endif
