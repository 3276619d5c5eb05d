#include "ServiceCaches.h"

ServiceCaches& ServiceCaches::Process()
{
    // Never destroyed: see the header.
    static ServiceCaches* caches = new ServiceCaches();
    return *caches;
}
