/*
 * Passes request and reply on to Set of m_cmdhandler_, which must be set.
 */
#include "SetCommand.h"

void SetCommand::execute(CMD_INFO* cmd_info, std::string* rsp)
{
    m_cmdhandler_->Set(cmd_info, rsp);
}
