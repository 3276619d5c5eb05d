/*
 * Handles one command through its execute override; the handler goes straight to BaseCommand, with
 * no fields added here.
 */
#ifndef KORVANE_DELETECOMMAND_H
#define KORVANE_DELETECOMMAND_H

#include "BaseCommand.h"

class DeleteCommand : public BaseCommand {
public:
    explicit DeleteCommand(BaseCmdHandler* cmdhandler) : BaseCommand(cmdhandler) {}
    void execute(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
