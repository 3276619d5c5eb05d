#ifndef KORVANE_MULTICMDHANDLER_H
#define KORVANE_MULTICMDHANDLER_H

#include <string>
#include <vector>

#include "CmdResponse.h"
#include "CmdTransport.h"

// A report made of several service queries: a list of CMD_KEY values and a
// list of titles kept in step. A subclass fills both lists from its
// constructor; LogPropertyCtl creates one for the time of one report and
// runs it with CmdsHandler.
class MultiCmdHandler {
public:
    MultiCmdHandler();
    virtual ~MultiCmdHandler();
    virtual void InitCmdList() = 0;

    // Sends the command of every key in turn and appends its title and then
    // the service's reply as received, or "\tGet content fail\n" when the
    // exchange failed, to *information (never cleared here). Returns 0 whatever
    // the single commands gave; -7 for a null pointer.
    int CmdsHandler(CmdTransport* cmdTransport, CmdResponse* cmdResponse, int rsp_type,
                    std::string* information);

protected:
    std::vector<int> m_cmd_list;
    std::vector<std::string> m_titile_list;
};

#endif
