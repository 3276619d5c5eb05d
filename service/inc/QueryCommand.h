/*
 * A command bound at construction to one handler; the request and reply string arrive with
 * execute.
 */
#ifndef KORVANE_QUERYCOMMAND_H
#define KORVANE_QUERYCOMMAND_H

#include "BaseCommand.h"

class QueryCommand : public BaseCommand {
public:
    explicit QueryCommand(BaseCmdHandler* cmdhandler) : BaseCommand(cmdhandler) {}
    void execute(CMD_INFO* cmd_info, std::string* rsp) override;
};

#endif
