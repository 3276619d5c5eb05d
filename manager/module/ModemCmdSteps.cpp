/*
 * Holds the set and query steps shared by the modem controllers, with the sending passed in as a
 * function.
 */
#include "ModemCmdSteps.h"

#include "KorvaneManagerLog.h"

int SendModemSet(const ModemSend& send, const std::string& cmd, const char* handler)
{
    std::string rsp;
    int ret = send(cmd, rsp);
    if (ret != 0) {
        UM_ERROR("%s set error, ret is: %d\n", handler, ret);
    }
    return ret;
}

// Writes *value only when both the send and the reader succeed. A send error is passed on as it
// is, while a negative reader result becomes -9.
int QueryModemState(const ModemSend& send, const std::string& cmd, int (*reader)(const std::string&),
                    const char* handler, const char* what, int* value)
{
    std::string rsp;
    int ret = send(cmd, rsp);
    if (ret != 0) {
        UM_ERROR("%s query error, ret is: %d\n", handler, ret);
        return ret;
    }
    int state = reader(rsp);
    if (state < 0) {
        UM_ERROR("%s %s query fail", handler, what);
        return -9;
    }
    *value = state;
    return 0;
}
