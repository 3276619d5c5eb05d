/*
 * Pairs a handler, fixed at construction, with an execute that receives the request and reply
 * string per call.
 */
#ifndef KORVANE_SETCOMMAND_H
#define KORVANE_SETCOMMAND_H

#include "BaseCommand.h"

class SetCommand : public BaseCommand {
public:
    explicit SetCommand(BaseCmdHandler* cmdhandler) : BaseCommand(cmdhandler) {}
    void execute(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
