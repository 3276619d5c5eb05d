#ifndef KORVANE_MANAGERRESULTTEXT_H
#define KORVANE_MANAGERRESULTTEXT_H

#include <string>

// The reason a menu shows for a failed action: the manager's result codes
// in words, with the code in brackets ("no answer from korvane-service
// (-12)"); "failed (N)" for a code the manager does not give. The connection
// codes (-11, -12, -13) name the peer of the last request sent, which is the
// one the failed action asked: the framework makes one module call at a time
// and shows its reason right after it. -15, a copy that failed, gives the
// detail noted last ("the copy failed: REASON (-15)"). -3 is followed by
// the service's own words when a refusal was noted ("refused, or the path
// is not writable (-3): gcry enable, please close first / fail"): the code
// alone stands for several causes.
std::string ManagerResultText(int result);

// Records the peer a transport is about to send to ("korvane-service", "the
// modem log daemon"); a string that lives as long as the program.
void NoteRequestPeer(const char* peer);

// Records why the work of the action under way failed (the reason the
// service gave for a copy), for the reason of -15.
void NoteFailureDetail(const std::string& detail);

// Records the reply the service refused the action under way with (its
// failure text, as received), or why the manager itself refused it; "" for
// none. Shown after the reason of -3.
void NoteRefusal(const std::string& reply);

#endif
