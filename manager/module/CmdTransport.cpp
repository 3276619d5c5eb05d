/*
 * Sends one command line to korvane-service and hands the reply to a CmdResponse. One shared
 * object serves the callers; each call opens a temporary client socket, waits as long as
 * ReplyWaitSeconds allows for that command, and closes the socket again before it looks at the
 * outcome. Success is a positive value, each failure its own negative code.
 */
#include "CmdTransport.h"

#include <sys/time.h>

#include "KorvaneManagerLog.h"
#include "ManagerResultText.h"
#include "MaskSecret.h"
#include "ReplyWait.h"

namespace {

// The modem daemons answer at once.
const time_t kReplyTimeoutSeconds = 2;

}  // namespace

CmdTransport* CmdTransport::s_instance = nullptr;

CmdTransport* CmdTransport::GetInstance()
{
    if (s_instance == nullptr) {
        s_instance = new CmdTransport();
    }
    return s_instance;
}

CmdTransport::CmdTransport() : m_socket_fd(-1), m_korvanesocket_link_(new KorvaneSocket()) {}

CmdTransport::~CmdTransport()
{
    delete m_korvanesocket_link_;
}

int CmdTransport::SendCmdAndWaitResponse(std::string log_cmd, CmdResponse* cmdResponse)
{
    UM_INFO("Enter %s", __func__);
    if (cmdResponse == nullptr) {
        UM_ERROR("cmdResponse is null");
        return -7;
    }
    // As long as the command's work takes: an rsyslog restart runs for
    // seconds, a package of the logs as long as its files take.
    timeval timeout = {static_cast<time_t>(ReplyWaitSeconds(log_cmd)), 0};
    std::string reply;
    NoteRequestPeer("korvane-service");

    if (m_korvanesocket_link_->CreateTempClient(&m_socket_fd) == -1) {
        UM_ERROR("create socket fd failed!");
        return -11;
    }
    UM_DEBUG("%s send cmd is %s", __func__, MaskSecret(log_cmd).c_str());
    int ret = m_korvanesocket_link_->SendandWaitResponse(&m_socket_fd, &log_cmd, &reply, &timeout);
    m_korvanesocket_link_->CloseTempCLient(&m_socket_fd);
    m_socket_fd = -1;

    // The link answers 0 when the wait ran out and a negative value on failure. Both turn negative
    // here, so callers such as LogPropertyCtl need only test for < 0.
    if (ret == 0) {
        UM_ERROR("send cmd to korvane-service time out!");
        return -12;
    }
    if (ret < 0) {
        UM_ERROR("send cmd to korvane-service failed!");
        return -13;
    }
    UM_DEBUG("cmd_response is %s", reply.c_str());
    (void) cmdResponse->HandleResponse(reply);
    return ret;
}
