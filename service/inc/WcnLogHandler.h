#ifndef KORVANE_WCNLOGHANDLER_H
#define KORVANE_WCNLOGHANDLER_H

#include <string>

#include "BaseCmdHandler.h"

// Answers every command whose target is the connectivity chip ("wcn").
// Unlike the AP handler it changes settings whether or not the AP system log
// is on, and restarts rsyslog even after a failed change.
class WcnLogHandler : public BaseCmdHandler {
public:
    ~WcnLogHandler() override {}
    void Query(CMD_INFO* cmd_info, std::string* rsp) override;
    void Set(CMD_INFO* cmd_info, std::string* rsp) override;
    void Delete(CMD_INFO* cmd_info, std::string* rsp) override;
    void Common(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
