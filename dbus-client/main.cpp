#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <unistd.h>

#include "BoardPaths.h"
#include "DbusClient.h"
#include "dbushelper.h"

namespace {

// Signal mode waits this long for a reply, in seconds.
const unsigned int kSignalWaitS = 10;
// How long the request waits for the listener to be in place, in ms.
const long kListenerStartMs = 2000;
const useconds_t kListenerSettleUs = 300000;

// The helper does not tell when its match rule is in place, and the
// service answers within milliseconds: a request sent as soon as the
// listener thread exists loses its reply to that race. So the request
// waits until the thread runs and then for the time a connection and one
// round trip to the bus take on a busy board.
void WaitForListener(sem_t* started)
{
    struct timespec deadline;
    if (clock_gettime(CLOCK_REALTIME, &deadline) == 0) {
        deadline.tv_sec += kListenerStartMs / 1000;
        deadline.tv_nsec += (kListenerStartMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (sem_timedwait(started, &deadline) != 0 && errno == EINTR) {
        }
    }
    usleep(kListenerSettleUs);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        puts("please input korvanectl params! ");
        return 0;
    }
    std::string text = JoinCommandWords(argc, argv);
    printf("===> send = %s\n", text.c_str());
    int types[] = {DBUS_TYPE_STRING};
    // The helper takes its names as char*; it never writes to them.
    std::string path = KorvaneObjectPath();
    std::string iface = KorvaneInterface();

    if (strcmp(argv[1], "signal") != 0) {
        std::string name = KorvaneBusName();
        std::string method = KorvaneMethod();
        // 0 whatever came back: a missing answer is not an error here.
        (void) dh_querymethod(DBUS_BUS_SYSTEM, &name[0], &path[0], &iface[0], &method[0], DealMethodCallback,
                              types, 1, text.c_str());
        return 0;
    }

    static sem_t started;
    (void) sem_init(&started, 0, 0);
    pthread_t tid;
    if (pthread_create(&tid, nullptr, ReadThreadFunc, &started) != 0) {
        puts("Failed to create ReadThreadFunc ");
        return -1;
    }
    WaitForListener(&started);
    std::string member = KorvaneRequestSignal();
    (void) dh_sendsignal(DBUS_BUS_SYSTEM, &path[0], &iface[0], &member[0], types, 1, text.c_str());
    // A reply ends the process from the listener thread before this.
    sleep(kSignalWaitS);
    return 0;
}
