#ifndef KORVANE_DATASCENCEHANDLER_H
#define KORVANE_DATASCENCEHANDLER_H

#include "MultiCmdHandler.h"

// "Data scence": how long logs have been captured, the service's status,
// the space the logs use and the version, one titled block each.
class DataScenceHandler : public MultiCmdHandler {
public:
    DataScenceHandler();
    ~DataScenceHandler() override;
    void InitCmdList() override;
};

#endif
