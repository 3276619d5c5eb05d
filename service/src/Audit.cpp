/*
 * Turns each command a client sends into one audit line handed to SendAuditLine: who asked, the
 * masked command text, the verdict and the time taken. SocketPeer or BusPeer first works out the
 * caller, from the socket's credentials or by asking the bus daemon, and both read the program
 * name from /proc. AuditCommand then derives the verdict from the reply text and has AuditText
 * join everything. AuditedCommand lets a front-end find out beforehand whether a command belongs
 * in the trail.
 */
#include "Audit.h"

#include <cstdio>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "CommandTable.h"
#include "Diagnostics.h"
#include "MaskSecret.h"
#include "ReplyVerdict.h"

namespace {

// A command text as one field of one line: quoted, with a quote, a
// backslash and every control byte escaped, so that no text can end the
// line early or forge a field.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up pass through unchanged; as negative chars they would
    // fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A program name as one word: what is not printable or is a blank becomes '?'.
std::string Word(const std::string& text)
{
    if (text.empty()) {
        return "?";
    }
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Blanks, quotes and equals signs would let a program name pass for further fields: "a
        // uid=0" becomes "a?uid?0".
        if (u <= 0x20 || u >= 0x7f || c == '"' || c == '=') {
            c = '?';
        }
    }
    return out;
}

// Gives an empty string for a pid that is not positive or a process already gone; Word later shows
// that as "?".
std::string ProgramOf(long pid)
{
    if (pid <= 0) {
        return "";
    }
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    (void) close(fd);
    if (n <= 0) {
        return "";
    }
    std::string name(buf, static_cast<size_t>(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    return name;
}

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Asks the bus daemon one question about `sender` that answers a uint32.
long AskBus(DBusConnection* conn, const char* method, const char* sender)
{
    // Every failure ends in -1, which BusPeer stores as the uid or pid.
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
    if (call == nullptr) {
        return -1;
    }
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    long value = -1;
    if (dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &sender)) {
        DBusError err;
        dbus_error_init(&err);
        // The bus daemon answers at once; a second is far more than it takes.
        DBusMessage* answer = dbus_connection_send_with_reply_and_block(conn, call, 1000, &err);
        if (answer != nullptr) {
            DBusMessageIter it;
            // The type is checked first because get_basic writes whatever type the message holds,
            // and v has room for 32 bits only.
            if (dbus_message_iter_init(answer, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
                dbus_uint32_t v = 0;
                dbus_message_iter_get_basic(&it, &v);
                value = static_cast<long>(v);
            }
            dbus_message_unref(answer);
        }
        if (dbus_error_is_set(&err)) {
            dbus_error_free(&err);
        }
    }
    dbus_message_unref(call);
    return value;
}

}  // namespace

// Text that matches no row of the command table is left out, just as queries are.
bool AuditedCommand(const std::string& text)
{
    const korvane::CommandRow* row = korvane::FindCommandRow(text);
    return row != nullptr && row->kind != korvane::CommandKind::kQuery;
}

const char* AuditVerdict(const std::string& reply)
{
    if (reply.empty()) {
        return "failed";  // no reply: the client went before its command ran
    }
    if (!IsRefusal(reply)) {
        return "success";
    }
    // These phrases are matched anywhere in the reply, so rewording a handler's reply can move its
    // verdict from refused to failed. APLogHandler's "cmd error" is among them, while its bare
    // "fail" matches none.
    if (Holds(reply, " not allowed") || Holds(reply, "cmd error") || Holds(reply, "cmd format error") ||
        Holds(reply, "err cmd") || Holds(reply, "APLog Common OK") || Holds(reply, "Type CP Unsupport") ||
        Holds(reply, "is not dir")) {
        return "refused";
    }
    return "failed";
}

// Masking comes before quoting, so MaskSecret sees the command without added escapes. via and
// verdict go in unquoted and must be single words.
std::string AuditText(const AuditPeer& peer, const std::string& command, const char* verdict, long ms)
{
    return std::string("audit: via=") + peer.via + " uid=" + std::to_string(peer.uid) +
           " pid=" + std::to_string(peer.pid) + " program=" + Word(peer.program) +
           " command=" + Quoted(MaskSecret(command)) + " verdict=" + verdict + " ms=" + std::to_string(ms);
}

void AuditCommand(const AuditPeer& peer, const std::string& command, const std::string& reply, long ms)
{
    (void) SendAuditLine(LOG_AUTHPRIV | LOG_NOTICE, AuditText(peer, command, AuditVerdict(reply), ms));
}

void AuditRefusedPeer(const AuditPeer& peer)
{
    (void) SendAuditLine(LOG_AUTHPRIV | LOG_NOTICE, AuditText(peer, "", "refused", 0));
}

unsigned long AuditDropped() { return DroppedAuditLines(); }

std::string AuditState() { return "audit dropped:" + std::to_string(DroppedAuditLines()) + "\n"; }

AuditPeer SocketPeer(int fd)
{
    AuditPeer peer;
    peer.via = "socket";
    struct ucred cred;
    socklen_t len = sizeof cred;
    // cred is uninitialised until the call fills it whole; otherwise the peer keeps its default
    // uid, pid and program.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
        peer.uid = static_cast<long>(cred.uid);
        peer.pid = static_cast<long>(cred.pid);
        peer.program = ProgramOf(peer.pid);
    }
    return peer;
}

// Blocks for up to two seconds, one for each question to the bus. It must run while the caller is
// still connected, since the bus cannot answer for a name that has left, and msg must stay
// referenced because it owns the sender string.
AuditPeer BusPeer(DBusConnection* conn, DBusMessage* msg)
{
    AuditPeer peer;
    peer.via = "dbus";
    const char* sender = dbus_message_get_sender(msg);
    if (conn == nullptr || sender == nullptr) {
        return peer;
    }
    peer.uid = AskBus(conn, "GetConnectionUnixUser", sender);
    peer.pid = AskBus(conn, "GetConnectionUnixProcessID", sender);
    peer.program = ProgramOf(peer.pid);
    return peer;
}
