#ifndef KORVANE_UTILS_H
#define KORVANE_UTILS_H

// The service's name for the shell door it shares with the manager.
#include "ExecCmd.h"

#endif
