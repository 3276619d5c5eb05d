#ifndef KORVANE_COMINFOHANDLER_H
#define KORVANE_COMINFOHANDLER_H

#include <string>

#include "BaseCmdHandler.h"

// Answers the system-wide commands: status, disk use, version, run time,
// defaults, delete all, start, stop, restart, package and copy.
class ComInfoHandler : public BaseCmdHandler {
public:
    ~ComInfoHandler() override {}
    void Query(CMD_INFO* cmd_info, std::string* rsp) override;
    void Set(CMD_INFO* cmd_info, std::string* rsp) override;
    void Delete(CMD_INFO* cmd_info, std::string* rsp) override;
    void Common(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
