#ifndef KORVANE_MANAGERRESULTTEXT_H
#define KORVANE_MANAGERRESULTTEXT_H

#include <string>

// The reason a menu shows for a failed action: the manager's result codes
// in words, with the code in brackets ("no answer from korvane-service
// (-12)"); "failed (N)" for a code the manager does not give. The connection
// codes (-11, -12, -13) name the peer of the last request sent, which is the
// one the failed action asked: every module call runs on the UI thread and
// its reason is shown right after it.
std::string ManagerResultText(int result);

// Records the peer a transport is about to send to ("korvane-service", "the
// modem log daemon"); a string that lives as long as the program.
void NoteRequestPeer(const char* peer);

#endif
