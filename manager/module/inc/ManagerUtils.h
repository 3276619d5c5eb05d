#ifndef KORVANE_MANAGER_UTILS_H
#define KORVANE_MANAGER_UTILS_H

// The manager's name for the shell door it shares with the service.
#include "ExecCmd.h"

#endif
