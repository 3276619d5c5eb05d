/*
 * Binds a handler through the base constructor and replaces the base's empty execute.
 */
#ifndef KORVANE_COMCOMMAND_H
#define KORVANE_COMCOMMAND_H

#include "BaseCommand.h"

class ComCommand : public BaseCommand {
public:
    explicit ComCommand(BaseCmdHandler* cmdhandler) : BaseCommand(cmdhandler) {}
    void execute(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
