/*
 * Passes request and reply on to Query of m_cmdhandler_, which must be set.
 */
#include "QueryCommand.h"

void QueryCommand::execute(CMD_INFO* cmd_info, std::string* rsp)
{
    m_cmdhandler_->Query(cmd_info, rsp);
}
