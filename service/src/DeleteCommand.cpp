/*
 * Passes a delete command to its handler, which must be set beforehand.
 */
#include "DeleteCommand.h"

void DeleteCommand::execute(CMD_INFO* cmd_info, std::string* rsp)
{
    m_cmdhandler_->Delete(cmd_info, rsp);
}
