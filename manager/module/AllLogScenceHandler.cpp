/*
 * Fills two parallel lists for five AP logs, query keys and section titles; entry i of one goes
 * with entry i of the other, so both must keep the same order.
 */
#include "AllLogScenceHandler.h"

#include "LogCommon.h"

AllLogScenceHandler::AllLogScenceHandler()
{
    InitCmdList();
}

AllLogScenceHandler::~AllLogScenceHandler() {}

void AllLogScenceHandler::InitCmdList()
{
    m_cmd_list = {AP_KERNLOG_STATUES, AP_SYSLOG_STATUES, AP_LASTLOG_STATUES, AP_CURRENTLOG_STATUES,
                  AP_USERLOG_STATUES};
    m_titile_list = {
        "===AP kernel log:===\n",
        "-----------------------\n===AP System log:===\n",
        "-----------------------\n===AP Last log:===\n",
        "-----------------------\n===AP Current log:===\n",
        "-----------------------\n===AP User log:===\n",
    };
}
