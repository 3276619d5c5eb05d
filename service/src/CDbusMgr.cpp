#include "CDbusMgr.h"

#include <pthread.h>
#include <string>

#include "Audit.h"
#include "BoardPaths.h"
#include "CmdInvoker.h"
#include "DbusLoader.h"
#include "DebugLog.h"
#include "MaskSecret.h"
#include "dbushelper.h"

namespace {

// How long one pass of the helper's loop waits for traffic, in ms. A reply
// finished on the command thread is written by the loop's next pass, so this
// is also how late such a reply may go out.
const unsigned int kDispatchWaitMs = 100;

// The first argument as a string: 1 when it is one, 0 when there is no
// argument, -1 when it has another type.
int FirstStringArg(DBusMessage* msg, std::string* out)
{
    DBusMessageIter iter;
    if (!dbus_message_iter_init(msg, &iter)) {
        return 0;
    }
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
        return -1;
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    *out = text != nullptr ? text : "";
    return 1;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned int min;
    unsigned int code;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xe0) == 0xc0) {
        len = 2, min = 0x80, code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3, min = 0x800, code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (cc & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and values beyond Unicode.
    if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return 0;
    }
    return len;
}

// A D-Bus string must be UTF-8, and libdbus ends the process on one that is
// not. Replies are byte strings (a log path may be in another encoding), so
// every byte that is not part of a well-formed sequence becomes U+FFFD.
std::string Utf8Text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8SequenceAt(text, i);
        if (len == 0) {
            out += "\xef\xbf\xbd";
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

// Set on the thread of the method loop.
thread_local bool t_on_loop = false;

// Sends `reply` to the call `msg` unless its caller asked for none (the bus
// would refuse an answer nobody waits for).
void SendAndRelease(DBusConnection* conn, DBusMessage* msg, DBusMessage* reply);

// Answers the call `msg` with one string, the reply text (made valid UTF-8).
void SendTextReply(DBusConnection* conn, DBusMessage* msg, const std::string& rsp)
{
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply != nullptr) {
        DBusMessageIter iter;
        dbus_message_iter_init_append(reply, &iter);
        std::string valid = Utf8Text(rsp);
        const char* text = valid.c_str();
        if (!dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text)) {
            dbus_message_unref(reply);
            reply = nullptr;
        }
    }
    SendAndRelease(conn, msg, reply);
}

void SendAndRelease(DBusConnection* conn, DBusMessage* msg, DBusMessage* reply)
{
    if (dbus_message_get_no_reply(msg)) {
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
        return;
    }
    if (reply == nullptr) {
        DebugLog::Error("CDbusMgr: out of memory building a reply");
        return;
    }
    if (!dbus_connection_send(conn, reply, nullptr)) {
        DebugLog::Error("CDbusMgr: out of memory sending a reply");
    }
    // Only the loop's own thread waits for the reply to be written. A reply
    // finished on a query or the command thread is queued, and the loop
    // writes it at its next pass: a flush there waits for the connection's
    // I/O, which the loop takes back at once pass after pass, and could
    // starve.
    if (t_on_loop) {
        dbus_connection_flush(conn);
    }
    dbus_message_unref(reply);
}

}  // namespace

CDbusMgr* CDbusMgr::m_instance = nullptr;

CDbusMgr::CDbusMgr() { m_instance = this; }

CDbusMgr::~CDbusMgr()
{
    if (m_instance == this) {
        m_instance = nullptr;
    }
}

CDbusMgr* CDbusMgr::GetInstance() { return m_instance; }

int CDbusMgr::StartWork()
{
    DebugLog::Info("Enter CDbusMgr:StartWork");
    std::string why;
    if (!DbusLibraryLoaded(&why)) {
        DebugLog::Error("CDbusMgr: cannot load %s: %s", DbusLibraryName(), why.c_str());
        return -1;
    }
    pthread_t tid;
    if (pthread_create(&tid, nullptr, MethodAcceptAndRWThread, this) != 0) {
        DebugLog::Error("Failed to create CDbusMgr MethodAcceptAndRWThread");
        return -1;
    }
    // Never joined: the listener lives as long as the bus connection.
    (void) pthread_detach(tid);
    return 0;
}

void* CDbusMgr::MethodAcceptAndRWThread(void* arg)
{
    CDbusMgr* self = arg != nullptr ? static_cast<CDbusMgr*>(arg) : m_instance;
    if (self != nullptr) {
        self->HandleMethodAcceptandRW();
    }
    return nullptr;
}

int CDbusMgr::HandleMethodAcceptandRW()
{
    DebugLog::Info("Enter CDbusMgr:HandleMethodAcceptandRW");
    // The helper takes its names as char*; it never writes to them.
    std::string name = KorvaneBusName();
    t_on_loop = true;
    (void) dh_listenmethod(DBUS_BUS_SYSTEM, &name[0], DealCmdMethodCallback, kDispatchWaitMs);
    return 0;
}

int CDbusMgr::DealCmdMethodCallback(DBusMessage* msg, DBusConnection* conn)
{
    DebugLog::Debug("Enter CDbusMgr:DealCmdMethodCallback");
    const char* iface = dbus_message_get_interface(msg);
    if (iface == nullptr) {
        DebugLog::Error("Dbus-interface is NULL!");
        return -1;
    }
    DebugLog::Debug("Dbus-interface: %s", iface);
    const char* member = dbus_message_get_member(msg);
    if (member == nullptr) {
        DebugLog::Error("Dbus-member is NULL!");
        return -1;
    }
    DebugLog::Debug("Dbus-member: %s", member);
    const char* path = dbus_message_get_path(msg);
    if (path == nullptr) {
        DebugLog::Error("Dbus-path is NULL!");
        return -1;
    }
    DebugLog::Debug("Dbus-path: %s", path);

    // Calls for other objects are not ours to answer, nor to log.
    if (std::string(iface) != KorvaneInterface() || std::string(path) != KorvaneObjectPath()) {
        return 0;
    }
    if (!dbus_message_is_method_call(msg, KorvaneInterface(), KorvaneMethod())) {
        DebugLog::Error("dbus_message is not pm call");
        return 0;
    }
    std::string req;
    int got = FirstStringArg(msg, &req);
    if (got == 0) {
        DebugLog::Error("No Arguments");
        return 0;
    }
    if (got < 0) {
        // Reading another type as a string would hand the invoker garbage;
        // the caller learns at once instead of waiting for its timeout.
        DebugLog::Error("CDbusMgr:Argument is not string!");
        SendAndRelease(conn, msg, dbus_message_new_error(msg, DBUS_ERROR_INVALID_ARGS,
                                                    "sendcmd takes one string: the command text"));
        return 0;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("MethodCallback:Enter, req : %s", MaskSecret(req).c_str());
    }
    if (m_instance == nullptr) {
        SendTextReply(conn, msg, "");
        return 0;
    }
    // A query is answered here and now; a command that may change files runs
    // on the command thread, which sends the reply when it ends, while this
    // loop goes on answering other calls. The call and its connection are
    // held until then.
    dbus_message_ref(msg);
    dbus_connection_ref(conn);
    CmdInvoker::ClientHooks hooks;
    hooks.peer.via = "dbus";
    // Asked of the bus (two calls) only for a command the audit trail
    // records, while the call is in hand.
    hooks.peer_of = [conn, msg] { return BusPeer(conn, msg); };
    (void) CmdInvoker::GetInstance()->Dispatch(
        req,
        [msg, conn](const std::string& rsp) {
            DebugLog::Info("MethodCallback:Exit, rsp = %s", rsp.c_str());
            SendTextReply(conn, msg, rsp);
            dbus_message_unref(msg);
            dbus_connection_unref(conn);
        },
        hooks);
    return 0;
}

void* CDbusMgr::SignalAcceptAndRWThread(void* arg)
{
    CDbusMgr* self = arg != nullptr ? static_cast<CDbusMgr*>(arg) : m_instance;
    if (self != nullptr) {
        self->HandleSignalAcceptandRW();
    }
    return nullptr;
}

int CDbusMgr::HandleSignalAcceptandRW()
{
    DebugLog::Info("Enter CDbusMgr:HandleSignalAcceptandRW");
    std::string rule = KorvaneSignalRule();
    return dh_receivesignal(DBUS_BUS_SYSTEM, &rule[0], DealCmdCallback, kDispatchWaitMs);
}

int CDbusMgr::DealCmdCallback(DBusMessage* msg)
{
    DebugLog::Debug("Enter CDbusMgr:DealCmdCallback");
    // Our own "sendrsp" comes by here too, since the rule covers the whole
    // interface.
    if (!dbus_message_is_signal(msg, KorvaneInterface(), KorvaneRequestSignal())) {
        return -1;
    }
    std::string req;
    int got = FirstStringArg(msg, &req);
    if (got == 0) {
        DebugLog::Error("CDbusMgr:Message Has No Parameters");
        return -1;
    }
    if (got < 0) {
        DebugLog::Error("CDbusMgr:Argument is not string!");
        return -1;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("SignalCallback:Enter, req : %s", MaskSecret(req).c_str());
    }
    CDbusMgr* self = m_instance;
    std::string rsp;
    if (self != nullptr) {
        self->DistrCommand(&req, &rsp);
    }
    DebugLog::Info("SignalCallback:Exit, rsp = %s", rsp.c_str());

    int types[] = {DBUS_TYPE_STRING};
    std::string valid = Utf8Text(rsp);
    std::string path = KorvaneObjectPath();
    std::string iface = KorvaneInterface();
    std::string member = KorvaneReplySignal();
    (void) dh_sendsignal(DBUS_BUS_SYSTEM, &path[0], &iface[0], &member[0], types, 1, valid.c_str());
    return 0;
}

int CDbusMgr::DistrCommand(std::string* req, std::string* rsp)
{
    DebugLog::Info("Enter CDbusMgr:DistrCommand");
    // The socket server calls the invoker the same way; the invoker keeps
    // the two front-ends' commands apart.
    CmdInvoker::GetInstance()->DistrCommand(req, rsp);
    return 0;
}
