#ifndef KORVANE_BASECOMMAND_H
#define KORVANE_BASECOMMAND_H

#include <string>

#include "BaseCmdHandler.h"
#include "common.h"

// A command object bound to one handler (not owned) for the length of one
// command; the invoker creates four of them per command and runs the one of
// the command's type.
class BaseCommand {
public:
    explicit BaseCommand(BaseCmdHandler* cmdhandler) : m_cmdhandler_(cmdhandler) {}
    virtual ~BaseCommand() {}
    virtual void execute(CMD_INFO* /*cmd_info*/, std::string* /*rsp*/) {}

protected:
    BaseCmdHandler* m_cmdhandler_;
};

#endif
