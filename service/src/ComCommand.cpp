/*
 * Passes a common command to its handler's Common, which writes the reply.
 */
#include "ComCommand.h"

void ComCommand::execute(CMD_INFO* cmd_info, std::string* rsp)
{
    m_cmdhandler_->Common(cmd_info, rsp);
}
