#ifndef KORVANE_MODEMCMDSTEPS_H
#define KORVANE_MODEMCMDSTEPS_H

#include <functional>
#include <string>

// The two steps the modem controllers' handlers share: send a setting, and
// query an on/off state. `send` is the controller's own transport call (its
// daemon); `handler` names the handler in the log lines.
using ModemSend = std::function<int(const std::string& cmd, std::string& rsp)>;

// Sends a set command; a failure is logged. The transport's result.
int SendModemSet(const ModemSend& send, const std::string& cmd, const char* handler);

// Sends a query and reads the state out of its reply with `reader`. The
// transport's failure as it is, -9 when the reply holds no state (logged as
// "<handler> <what> query fail"); *value is set only on success.
int QueryModemState(const ModemSend& send, const std::string& cmd, int (*reader)(const std::string&),
                    const char* handler, const char* what, int* value);

#endif
