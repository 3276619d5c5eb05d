#ifndef KORVANE_BASECMDHANDLER_H
#define KORVANE_BASECMDHANDLER_H

#include <string>

#include "common.h"

// What every command handler answers. Each operation appends its reply to
// *rsp; the base replies are "Query OK", "Set OK", "Delete OK" and
// "Common OK".
class BaseCmdHandler {
public:
    virtual ~BaseCmdHandler() {}
    virtual void Query(CMD_INFO* cmd_info, std::string* rsp);
    virtual void Set(CMD_INFO* cmd_info, std::string* rsp);
    virtual void Delete(CMD_INFO* cmd_info, std::string* rsp);
    virtual void Common(CMD_INFO* cmd_info, std::string* rsp);
};

#endif
