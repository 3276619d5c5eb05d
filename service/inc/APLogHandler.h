#ifndef KORVANE_APLOGHANDLER_H
#define KORVANE_APLOGHANDLER_H

#include <string>

#include "BaseCmdHandler.h"

// Answers every command whose target is the application processor ("ap").
// Holds no state; the managers it calls live for one command.
class APLogHandler : public BaseCmdHandler {
public:
    ~APLogHandler() override {}
    void Query(CMD_INFO* cmd_info, std::string* rsp) override;
    void Set(CMD_INFO* cmd_info, std::string* rsp) override;
    void Delete(CMD_INFO* cmd_info, std::string* rsp) override;
    void Common(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
