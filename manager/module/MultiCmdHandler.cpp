/*
 * Runs a list of commands one after another and gathers the replies under their titles in one
 * text. Commands and titles sit in two lists paired by index.
 */
#include "MultiCmdHandler.h"

#include "CmdMap.h"
#include "KorvaneManagerLog.h"

MultiCmdHandler::MultiCmdHandler() {}

MultiCmdHandler::~MultiCmdHandler() {}

int MultiCmdHandler::CmdsHandler(CmdTransport* cmdTransport, CmdResponse* cmdResponse, int rsp_type,
                                 std::string* information)
{
    UM_INFO("enter %s", __func__);
    if (cmdTransport == nullptr || cmdResponse == nullptr || information == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    // The shorter list sets the number of rounds, so an entry without a partner is left out.
    for (size_t i = 0; i < m_cmd_list.size() && i < m_titile_list.size(); ++i) {
        std::string cmd = GetCmdString(m_cmd_list[i], rsp_type);
        UM_INFO("%s cmd is %s", __func__, cmd.c_str());
        int ret = cmdTransport->SendCmdAndWaitResponse(cmd, cmdResponse);
        information->append(m_titile_list[i]);
        // Success is a positive number here, not 0 as in the modem transport. A failed command
        // leaves a note under its title and the rest still run.
        if (ret <= 0) {
            UM_ERROR("%s get key num :%d content fail", __func__, m_cmd_list[i]);
            information->append("\tGet content fail\n");
            continue;
        }
        std::string reply;
        (void) cmdResponse->GetResponse(&reply);
        information->append(reply);
    }
    return 0;
}
