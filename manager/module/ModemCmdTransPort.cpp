/*
 * Carries one text command to a modem daemon and waits for the reply over a connection opened for
 * that command alone. The descriptor sits in a member while the command runs and goes back to -1
 * afterwards. Socket results become the manager's own codes, and the daemon's name is noted first
 * so that the message for such a code can mention it.
 */
#include "ModemCmdTransPort.h"

#include <sys/time.h>

#include "KorvaneManagerLog.h"
#include "ManagerResultText.h"
#include "MaskSecret.h"

namespace {

const time_t kReplyTimeoutSeconds = 2;

}  // namespace

ModemCmdTransPort* ModemCmdTransPort::s_instance = nullptr;

// Created at first use and shared by the controllers, which keep the pointer but do not delete it.
ModemCmdTransPort* ModemCmdTransPort::GetInstance()
{
    if (s_instance == nullptr) {
        s_instance = new ModemCmdTransPort();
    }
    return s_instance;
}

ModemCmdTransPort::ModemCmdTransPort() : m_socket_fd(-1), m_korvanesocket_link_(new KorvaneSocket()) {}

ModemCmdTransPort::~ModemCmdTransPort()
{
    delete m_korvanesocket_link_;
}

int ModemCmdTransPort::SendCmdAndWaitResponse(std::string log_cmd, std::string& cmd_rsp,
                                              MODEM_SERIVCE_TYPE service_type)
{
    UM_INFO("Enter %s", __func__);
    timeval timeout = {kReplyTimeoutSeconds, 0};
    NoteRequestPeer(service_type == PELKMODEM_SERVICE ? "the pelkmodem daemon" : "the modem log daemon");

    if (m_korvanesocket_link_->CreateTempModemClient(&m_socket_fd, service_type) == -1) {
        UM_ERROR("%s create modem-service socket fd failed!", __func__);
        return -11;
    }
    // Drops what the caller's string held, so the search for OK below sees this reply only.
    cmd_rsp.clear();
    // The daemons read line by line; the service, unlike them, takes the
    // bare text.
    log_cmd += "\n";
    UM_DEBUG("%s send modem-service cmd is %s", __func__, MaskSecret(log_cmd).c_str());
    int ret = m_korvanesocket_link_->SendandWaitResponse(&m_socket_fd, &log_cmd, &cmd_rsp, &timeout);
    m_korvanesocket_link_->CloseTempCLient(&m_socket_fd);
    m_socket_fd = -1;

    // Zero is a timeout and a negative number a failed exchange. A positive one says only that
    // something came back, so the text still has to contain OK; a reply without it gives -5.
    if (ret == 0) {
        UM_ERROR("%s send cmd to modem-service time out!", __func__);
        return -12;
    }
    if (ret < 0) {
        UM_ERROR("%s send cmd to modem-service failed!", __func__);
        return -13;
    }
    UM_DEBUG("%s cmd_response is %s", __func__, cmd_rsp.c_str());
    if (cmd_rsp.find("OK") != std::string::npos) {
        return 0;
    }
    UM_ERROR("%s send cmd to modem-service failed!", __func__);
    return -5;
}
