#ifndef KORVANE_CACHEKNOBS_H
#define KORVANE_CACHEKNOBS_H

#include "ServiceCaches.h"

namespace korvane_test {

// The knobs and counters of the service's caches, for tests that must see a
// cache used or refused at once. The service itself never turns them.
inline ServiceCaches& Caches() { return ServiceCaches::Process(); }

// How long files and include directories must have been left alone for a
// reading or a listing to be kept (2000 ms unless a test says otherwise).
inline void SetSettleTime(long milliseconds)
{
    Caches().knobs.settle_ms = milliseconds;
    Caches().knobs.listing_settle_ms = milliseconds;
}

// Off, every command reads the files afresh.
inline void SetReuse(bool reuse) { Caches().knobs.reuse = reuse; }

// How many times the files were read by this process, and how many times a
// large reading's memory went back to the system.
inline unsigned long ReadingCount() { return Caches().kept.readings; }
inline unsigned long TrimCount() { return Caches().kept.trims; }

}  // namespace korvane_test

#endif
