#ifndef KORVANE_PELKMODEMPROPERTYCTL_H
#define KORVANE_PELKMODEMPROPERTYCTL_H

#include <string>
#include <vector>

#include "BaseModule.h"
#include "ModemCmdSteps.h"
#include "LogPropertyCtl.h"
#include "ModemCmdTransPort.h"

// Switch values and AG-DSP output types. An output type is also its
// position in the displayed list, counted from 1.
typedef enum {
    LOG_OFF = 0,
    LOG_ON = 1,
    OUTPUT_TYPE_OFF = 1,
    OUTPUT_TYPE_UART = 2,
    OUTPUT_TYPE_USB = 3,
} LOGSWITCH_TYPE;

// The module behind the menu items of the pelkmodem daemon: the modem
// ("5MODE"), GNSS and AG-DSP log switches, their overwrite switches, file and
// folder sizes, the AG-DSP output type and PCM switch, and routing modem or
// AG-DSP logs to a PC. Keys are MODEM_CMD_KEY values. Every call sends one
// or two lines through the shared ModemCmdTransPort. The engineering ini key
// "Property:ro.modem.dest" (0 storage, 1 PC over USB) decides how the modem
// log is switched on. Called from the menu framework's UI thread.
//
// Results: 0 success; -1 invalid key of a PC handler; -2 key without a
// handler; -5 the daemon did not answer "OK"; -6 entered number below 1;
// -7 null out-pointer; -9 a reply of none of the expected words;
// -11/-12/-13 from the transport; -14 larger than the available space.
class PelkModemPropertyCtl : public BaseModule {
public:
    PelkModemPropertyCtl();
    ~PelkModemPropertyCtl() override;

    int DoAction(int key) override;
    int SetStringValue(int key, std::string value) override;
    int SetIntValue(int key, int value) override;
    int GetStringValue(int key, std::string* information) override;
    int GetIntValue(int key, int* value) override;
    // Key 19: "OFF", "UART", "USB"; other keys leave the list alone. 0.
    int InitDisplaySringList(int key, std::vector<std::string>& list) override;

    int HandleCPLogSwitch(int key, int rsp_type, int* value);
    int HandleCPLogRotateSwitch(int key, int rsp_type, int* value);
    // An unrecognised reply gives the value 0 with a success result.
    int HandleAGDSPLogOutType(int key, int rsp_type, int* value);
    // Set: *value is the entered text; query: *value receives the size text.
    int HandleCPLogFileMaxsize(int key, int rsp_type, std::string* value);
    // Keys 25 (open) and 26 (close); *params receives the sentence shown.
    // 0 whatever the daemon answered, -1 for another key.
    int HandleModemToPc(int key, std::string* params);
    // Keys 27 and 28, the same for the AG-DSP log.
    int HandleDspToPc(int key, std::string* params);

private:
    PelkModemPropertyCtl(const PelkModemPropertyCtl&) = delete;
    PelkModemPropertyCtl& operator=(const PelkModemPropertyCtl&) = delete;

    int Send(const std::string& cmd, std::string& rsp);
    // Send, as the shared handler steps take it.
    ModemSend Sender();
    int HandleLogToPc(int key, bool modem, std::string* params);

    LogPropertyCtl* m_logproperty_ctl;
    ModemCmdTransPort* m_modemcmd_transport_;
};

#endif
