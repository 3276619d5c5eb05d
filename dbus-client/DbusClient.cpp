#include "DbusClient.h"

#include <cstdio>
#include <cstdlib>
#include <semaphore.h>

#include "BoardPaths.h"
#include "ReplyVerdict.h"
#include "dbushelper.h"

namespace {

std::string g_reply;

// How long one pass of the helper's loop waits for traffic, in ms.
const unsigned int kDispatchWaitMs = 500;

// The first argument when it is a string: 1; 0 without arguments; -1 for
// another type.
int FirstString(DBusMessage* msg, const char** out)
{
    DBusMessageIter iter;
    if (!dbus_message_iter_init(msg, &iter)) {
        return 0;
    }
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
        return -1;
    }
    dbus_message_iter_get_basic(&iter, out);
    return 1;
}

}  // namespace

std::string JoinCommandWords(int argc, char** argv)
{
    std::string text;
    for (int i = 2; i < argc; ++i) {
        text += argv[i];
        text += ' ';
    }
    if (!text.empty()) {
        text.erase(text.size() - 1);
    }
    return text;
}

int DealMethodCallback(DBusMessage* msg, DBusConnection* /*conn*/)
{
    puts("Enter DealMethodCallback");
    const char* value = nullptr;
    // The service always answers with one string; anything else is not
    // read as one.
    if (FirstString(msg, &value) != 1) {
        return -1;
    }
    printf("DealMethodCallback:Got value :\n%s\n", value);
    printf("===> receice= \n%s\n", value);
    g_reply = value;
    return 0;
}

const std::string& LastReply()
{
    return g_reply;
}

int ReplyExitStatus(const std::string& reply)
{
    return IsRefusal(reply) ? kDbusExitRefused : 0;
}

int DealSignalCallback(DBusMessage* msg)
{
    puts("Enter DealSignalCallback");
    // Our own "sendreq" comes by here too and ends here.
    if (!dbus_message_is_signal(msg, KorvaneInterface(), KorvaneReplySignal())) {
        return -1;
    }
    const char* value = nullptr;
    int got = FirstString(msg, &value);
    if (got == 0) {
        puts("Message Has No Parameters");
        return -1;
    }
    if (got < 0) {
        puts("Argument is not string!");
        return -1;
    }
    printf("DealSignalCallback Got value : \n%s\n", value);
    printf("===> receice= \n%s\n", value);
    fflush(stdout);
    exit(ReplyExitStatus(value));
}

void* ReadThreadFunc(void* arg)
{
    puts("Enter ReadThreadFunc");
    if (arg != nullptr) {
        (void) sem_post(static_cast<sem_t*>(arg));
    }
    // The helper takes its names as char*; it never writes to them.
    std::string rule = KorvaneSignalRule();
    (void) dh_receivesignal(DBUS_BUS_SYSTEM, &rule[0], DealSignalCallback, kDispatchWaitMs);
    puts("Exit ReadThreadFunc");
    return nullptr;
}
