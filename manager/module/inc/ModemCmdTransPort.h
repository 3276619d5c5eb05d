#ifndef KORVANE_MODEMCMDTRANSPORT_H
#define KORVANE_MODEMCMDTRANSPORT_H

#include <string>

#include "KorvaneSocket.h"

// The manager's road to the two modem log daemons: one new connection per
// request, the command line followed by one line feed, at most 2 seconds of
// waiting, one read, close. The one instance is shared by the modem
// controllers and has no lock: one request at a time (the UI thread).
class ModemCmdTransPort {
public:
    // Created on first use, never deleted while the manager runs.
    static ModemCmdTransPort* GetInstance();
    virtual ~ModemCmdTransPort();

    // 0: the reply arrived and contains "OK". -5: it arrived without "OK".
    // -11: the daemon could not be reached. -12: no reply within 2 seconds.
    // -13: writing, waiting or reading failed. cmd_rsp is cleared first and
    // holds the reply whenever one arrived, "OK" or not.
    int SendCmdAndWaitResponse(std::string log_cmd, std::string& cmd_rsp, MODEM_SERIVCE_TYPE service_type);

private:
    ModemCmdTransPort();
    ModemCmdTransPort(const ModemCmdTransPort&) = delete;
    ModemCmdTransPort& operator=(const ModemCmdTransPort&) = delete;

    static ModemCmdTransPort* s_instance;

    int m_socket_fd;
    KorvaneSocket* m_korvanesocket_link_;
};

#endif
