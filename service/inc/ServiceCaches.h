#ifndef KORVANE_SERVICECACHES_H
#define KORVANE_SERVICECACHES_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FileStamp.h"

class ConfManager;
struct CopyRecord;

// What the service keeps from one command for the next, in one owner: the
// kept reading of the configuration files, the listings of the include
// directories, and the record of the last copy started. Each part has its
// own lock; the configuration manager, the configuration set and the action
// manager are handed the part they use and keep nothing of their own
// between commands.
//
// The process has one (Process()), built at its first use and never
// destroyed: a detached copy thread or a command thread may still use it
// while the process exits. A test may build its own set and hand it on.
struct ServiceCaches {
    // How long the caches wait for files to settle, and whether the reading
    // is kept at all: the service never changes these; tests do, to see a
    // cache used or refused at once.
    struct Knobs {
        // Whether a query's reading is ever kept for the next command.
        std::atomic<bool> reuse{true};
        // How long before a reading its files must have been left alone for
        // the reading to be kept (ms).
        std::atomic<long> settle_ms{2000};
        // The same for the listing of an include directory (ms).
        std::atomic<long> listing_settle_ms{2000};
    };

    // The reading a query left for the next command (see ConfManager.h).
    struct KeptReading {
        std::mutex lock;
        ConfManager* reading = nullptr;  // owned; taken and given back under `lock`
        // Whether the kept reading is large enough to be watched while the
        // service idles (DropStaleKept).
        std::atomic<bool> watched{false};
        // How many times the files were read, and how many times the memory
        // of a large reading was handed back to the system.
        std::atomic<unsigned long> readings{0};
        std::atomic<unsigned long> trims{0};
    };

    // The names an include directory held when it was last listed, kept
    // for the next reading while one stat finds the directory as stamped
    // before it was listed (see ConfParseList.cpp).
    struct DirListing {
        FileStamp stamp;
        std::vector<std::string> names;
    };
    struct Listings {
        std::mutex lock;
        std::vector<DirListing> dirs;
        const Knobs* knobs = nullptr;
    };

    // The record of the last copy started, for "query copylog"; the copy
    // thread fills it in (see ExeManager.cpp).
    struct LastCopy {
        std::mutex lock;
        std::shared_ptr<CopyRecord> record;
    };

    ServiceCaches() { listings.knobs = &knobs; }
    ServiceCaches(const ServiceCaches&) = delete;
    ServiceCaches& operator=(const ServiceCaches&) = delete;

    static ServiceCaches& Process();

    Knobs knobs;
    KeptReading kept;
    Listings listings;
    LastCopy last_copy;
};

#endif
