#ifndef KORVANE_ALLLOGSCENCEHANDLER_H
#define KORVANE_ALLLOGSCENCEHANDLER_H

#include "MultiCmdHandler.h"

// "All ap log statues": the status of the kernel, system, last, current
// and user log, one titled block each.
class AllLogScenceHandler : public MultiCmdHandler {
public:
    AllLogScenceHandler();
    ~AllLogScenceHandler() override;
    void InitCmdList() override;
};

#endif
