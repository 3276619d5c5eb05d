#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "DbusClient.h"
#include "KeyInput.h"
#include "MaskSecret.h"
#include "dbushelper.h"

namespace {

// Signal mode waits this long for a reply, in seconds.
const unsigned int kSignalWaitS = 10;
// How long the request waits for the listener to be in place, in ms.
const long kListenerStartMs = 2000;
const useconds_t kListenerSettleUs = 300000;

// Exit statuses: a script tells a reply from a call that went nowhere.
const int kExitReply = 0;
const int kExitFailed = 1;
// Wrong usage: no key on standard input for "key -".
const int kExitUsage = 64;

// The word a command text starts with; "set ap gcry key -" follows it.
const char kCommandPrefix[] = "korvanectl";
// The service serves each 1024 bytes it reads as a command of its own.
const size_t kMaxKeyLine = 1024;

const char kHelp[] =
    "Usage: korvane-dbus MODE [WORD...]\n"
    "       korvane-dbus --help\n"
    "\n"
    "Sends the WORDs, joined by blanks, to korvane-service over the D-Bus system bus\n"
    "and prints the reply. MODE \"signal\" sends the request as a signal and waits\n"
    "up to 10 seconds for the reply signal; any other MODE calls the method\n"
    "\"sendcmd\". Example: korvane-dbus method korvanectl query system\n"
    "\n"
    "\"korvane-dbus method korvanectl set ap gcry key -\" reads the key from standard\n"
    "input (one line, not echoed on a terminal), so that it never shows in the\n"
    "process list. A key is shown as '*' in everything korvane-dbus prints.\n"
    "\n"
    "Exit status:\n"
    "  0  a reply came that is no refusal (or no MODE was given: the usage line)\n"
    "  1  the call failed: no bus, no service on it, a D-Bus error, a reply\n"
    "     without a text, or no reply signal within 10 seconds\n"
    "  5  refused: the reply ends in one of the service's failure texts (fail,\n"
    "     cmd error, ...), as korvanectl's exit 5\n"
    "  64 \"key -\" and no key on standard input\n";

// What the reply of the method call was: DealMethodCallback's result.
int g_method_result = -1;

int MethodResult(DBusMessage* msg, DBusConnection* conn)
{
    g_method_result = DealMethodCallback(msg, conn);
    return g_method_result;
}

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
        return kExitReply;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kHelp, stdout);
        return kExitReply;
    }
    std::string text = JoinCommandWords(argc, argv);
    int first = argc > 2 && strcasecmp(argv[2], kCommandPrefix) == 0 ? 3 : 2;
    if (AsksKeyFromStdin(argv + first, argc - first)) {
        std::string key;
        if (ReadKeyLine(&key, kMaxKeyLine) != 0) {
            fprintf(stderr, "korvane-dbus: cannot read the key from standard input: %s\n", strerror(errno));
            return kExitUsage;
        }
        if (key.empty()) {
            fputs("korvane-dbus: set ap gcry key -: no key on standard input (give it as one line)\n", stderr);
            return kExitUsage;
        }
        // The "-" is the last word.
        text.replace(text.size() - 1, 1, key);
    }
    // The key, from a word or from standard input, is never shown.
    printf("===> send = %s\n", MaskSecret(text).c_str());
    int types[] = {DBUS_TYPE_STRING};
    // The helper takes its names as char*; it never writes to them.
    std::string path = KorvaneObjectPath();
    std::string iface = KorvaneInterface();

    if (strcmp(argv[1], "signal") != 0) {
        std::string name = KorvaneBusName();
        std::string method = KorvaneMethod();
        // The helper says on stderr why a call failed (no bus, the service
        // unknown, the D-Bus error of the reply).
        if (dh_querymethod(DBUS_BUS_SYSTEM, &name[0], &path[0], &iface[0], &method[0], MethodResult, types, 1,
                           text.c_str()) != 0) {
            return kExitFailed;
        }
        if (g_method_result != 0) {
            fputs("korvane-dbus: the reply holds no text\n", stderr);
            return kExitFailed;
        }
        return ReplyExitStatus(LastReply());
    }

    static sem_t started;
    (void) sem_init(&started, 0, 0);
    pthread_t tid;
    if (pthread_create(&tid, nullptr, ReadThreadFunc, &started) != 0) {
        puts("Failed to create ReadThreadFunc ");
        return kExitFailed;
    }
    WaitForListener(&started);
    std::string member = KorvaneRequestSignal();
    if (dh_sendsignal(DBUS_BUS_SYSTEM, &path[0], &iface[0], &member[0], types, 1, text.c_str()) != 0) {
        fputs("korvane-dbus: the request signal could not be sent\n", stderr);
        return kExitFailed;
    }
    // A reply ends the process (status 0) from the listener thread before this.
    sleep(kSignalWaitS);
    fprintf(stderr, "korvane-dbus: no reply signal within %u seconds\n", kSignalWaitS);
    return kExitFailed;
}
