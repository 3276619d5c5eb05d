#ifndef KORVANE_MODEMLOGSERVICEPROPERTYCTL_H
#define KORVANE_MODEMLOGSERVICEPROPERTYCTL_H

#include <string>
#include <vector>

#include "BaseModule.h"
#include "ModemCmdSteps.h"
#include "LogPropertyCtl.h"
#include "ModemCmdTransPort.h"

// The module behind the menu items of the modem log service daemon: the
// PS (ARM), ARM PCM, DSP, DSP PCM, ETB and CAP log switches and the modem
// log level; and the connectivity (Wi-Fi driver) debug level, which goes
// through the driver's debug file instead of a daemon. Keys are
// MODEM_CMD_KEY values. Called from the menu framework's UI thread.
//
// Results: 0 success; -1 a connectivity level other than 1 and 2, or the
// shell command failed, or the debug file cannot be read; -2 key without a
// handler; -5 the daemon did not answer "OK"; -7 null out-pointer; -9 a
// reply of none of the expected words; -11/-12/-13 from the transport.
class ModemLogServicePropertyCtl : public BaseModule {
public:
    ModemLogServicePropertyCtl();
    ~ModemLogServicePropertyCtl() override;

    int DoAction(int key) override;
    int SetStringValue(int key, std::string value) override;
    int SetIntValue(int key, int value) override;
    int GetStringValue(int key, std::string* information) override;
    int GetIntValue(int key, int* value) override;
    // Key 5: "Log Level 0" to "Log Level 5"; key 6: "User", "Debug"; other
    // keys leave the list alone. 0.
    int InitDisplaySringList(int key, std::vector<std::string>& list) override;

    int HandleModemLogSwitch(int key, int rsp_type, int* value);
    // *value is a list position counted from 1; the daemon's levels count
    // from 0.
    int HandleModemLogLevel(int key, int rsp_type, int* value);
    // 1 "User" and 2 "Debug", written into the Wi-Fi driver's debug file.
    int HandleConnectivityLogLevel(int key, int rsp_type, int* value);

private:
    ModemLogServicePropertyCtl(const ModemLogServicePropertyCtl&) = delete;
    ModemLogServicePropertyCtl& operator=(const ModemLogServicePropertyCtl&) = delete;

    int Send(const std::string& cmd, std::string& rsp);
    // Send, as the shared handler steps take it.
    ModemSend Sender();

    LogPropertyCtl* m_logproperty_ctl;
    ModemCmdTransPort* m_modemcmd_transport_;
};

#endif
