/*
 * Fills the command and title lists for the DATA_SCENCE report. Both hold four entries matched by
 * position, so add or remove them in pairs.
 */
#include "DataScenceHandler.h"

#include "LogCommon.h"

DataScenceHandler::DataScenceHandler()
{
    InitCmdList();
}

DataScenceHandler::~DataScenceHandler() {}

void DataScenceHandler::InitCmdList()
{
    m_cmd_list = {LOG_RUNTIME, SYSTEM_STATUES, LOG_USEDSPACE, LOG_VERSION};
    m_titile_list = {
        "===Log capture duration:===\n",
        "-----------------------\n===System information:===\n",
        "-----------------------\n===Log usedspace:===\n",
        "-----------------------\n===Log Version:===\n",
    };
}
