#ifndef KORVANE_REPLYVERDICT_H
#define KORVANE_REPLYVERDICT_H

// Whether a reply of korvane-service is one of its refusals: the clients
// for scripts (korvanectl, korvane-dbus) exit 5 on those.

#include <string>

// A reply is a refusal when it ends in one of the service's failure
// verdicts: a setting puts its verdict behind whatever it explained first
// ("err path\nfail", "DIR is not dirfail\n"), and the other refusals are
// whole replies. "APLog Common OK" is what the AP handler answers to a text
// that is no query, setting or delete: nothing was done. "Rsyslog is
// closed" is not among them: it is the state "query runtime" asks for. A
// "query usedspace" that could not read the log directory starts with
// "open dir failed".
bool IsRefusal(const std::string& reply);

#endif
