#ifndef KORVANE_MODEMCMDRSP_H
#define KORVANE_MODEMCMDRSP_H

#include <string>

// How the manager reads the modem log daemons' replies. Every test is a
// plain substring search, in the order given; the daemons' layout beyond
// these words is theirs. Pure functions for the modem controllers, which
// send the commands through ModemCmdTransPort.
class ModemCmdRsp {
public:
    // "GET_LOG_STATE <target>" and "GET_AGDSP_PCM_OUTPUT": "ON" gives 1,
    // else "OFF" 0, else "USB" 1 (on and routed to the PC), else -9. A reply
    // holding both "ON" and "OFF" is on.
    static int LogSwitchState(const std::string& rsp);
    // "GET_LOG_OVERWRITE <target>": "ENABLE" gives 1, else "DISABLE" 0,
    // else -9.
    static int OverwriteState(const std::string& rsp);
    // "GET_AGDSP_LOG_OUTPUT": "OFF" gives 0, else "UART" 1, else "USB" 2,
    // else -1.
    static int AgdspOutputType(const std::string& rsp);
    // "GET_LOG_FILE_SIZE", "GET_CP_LOG_SIZE": the text after the first
    // "OK ", shown unchanged; the whole reply when "OK " is absent.
    static std::string SizeText(const std::string& rsp);
    // The modem log service's "get armlog" ... "get caplog": "1" gives 1,
    // else "0" 0, else -9.
    static int ServiceSwitchState(const std::string& rsp);
    // "get loglevel": the number after the first "OK" into *level and 0;
    // -9 (and *level untouched) when that text reads as 0 without holding
    // a "0"; -7 for a null pointer. The daemon's levels count from 0.
    static int LogLevel(const std::string& rsp, int* level);
};

#endif
