#ifndef KORVANE_MANAGERRESULTTEXT_H
#define KORVANE_MANAGERRESULTTEXT_H

#include <string>

// The reason a menu shows for a failed action: the manager's result codes
// in words, with the code in brackets ("no answer from korvane-service
// (-12)"); "failed (N)" for a code the manager does not give.
std::string ManagerResultText(int result);

#endif
