/*
 * Wraps libdbus in four blocking calls: two loops that deliver incoming method calls or signals to
 * a callback, and two one-shot senders. Each call checks its arguments, opens a private connection
 * with OpenBus, does its work and ends with CloseBus, on its failure paths too. The senders share
 * AppendArgs, which turns a variadic list into message arguments. The loops run on the caller's
 * thread and return only on a setup failure or once the connection is gone, so a program that has
 * other work needs a thread for each.
 */
#include "dbushelper.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// A connection of our own: libdbus's shared bus connection would be one
// object for every thread of the process, and its default of ending the
// process when the bus goes away would take the caller with it.
DBusConnection* OpenBus(DBusBusType type, const char* who)
{
    // A DBusError must be initialised before libdbus may fill it, and freed once it has been set;
    // freeing an unset one does nothing.
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = dbus_bus_get_private(type, &err);
    if (conn == nullptr) {
        fprintf(stderr, "%s: cannot connect to the bus: %s\n", who,
                dbus_error_is_set(&err) ? err.message : "unknown error");
        dbus_error_free(&err);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    return conn;
}

void CloseBus(DBusConnection* conn)
{
    // libdbus wants a private connection closed before its last reference is dropped; a shared one
    // must not be closed this way.
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
}

// Appends `count` arguments of the given type codes from `args`. false on
// an unknown type code or when libdbus runs out of memory.
bool AppendArgs(DBusMessage* msg, const int* types, int count, va_list args)
{
    // The iterator appends in order, so the values land in the message in the order of `types`.
    // After a false return the message may hold the first few arguments, and both callers drop it
    // unsent.
    DBusMessageIter iter;
    dbus_message_iter_init_append(msg, &iter);
    for (int i = 0; i < count; ++i) {
        // Stays false for a type code without a case, which is how the default branch refuses it.
        // Containers such as arrays and variants have no case.
        bool ok = false;
        switch (types[i]) {
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH:
        case DBUS_TYPE_SIGNATURE: {
            // libdbus ends the process on a malformed value; it is refused
            // here instead.
            const char* value = va_arg(args, const char*);
            bool valid = value != nullptr &&
                         (types[i] == DBUS_TYPE_STRING      ? dbus_validate_utf8(value, nullptr)
                          : types[i] == DBUS_TYPE_OBJECT_PATH ? dbus_validate_path(value, nullptr)
                                                              : dbus_signature_validate(value, nullptr));
            // append_basic takes the address of the value, so for strings this is a pointer to the
            // pointer. The text is copied into the message.
            ok = valid && dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_BYTE: {
            // Types narrower than int are promoted when passed through "...", so they must be
            // fetched as int and then narrowed; asking va_arg for the narrow type is undefined. A
            // value of 300 sent as a byte arrives as 44.
            unsigned char value = static_cast<unsigned char>(va_arg(args, int));
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_BOOLEAN: {
            // D-Bus allows only 0 and 1 in a boolean, so any other nonzero value is turned into
            // TRUE first.
            dbus_bool_t value = va_arg(args, int) ? TRUE : FALSE;
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_INT16: {
            dbus_int16_t value = static_cast<dbus_int16_t>(va_arg(args, int));
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_UINT16: {
            dbus_uint16_t value = static_cast<dbus_uint16_t>(va_arg(args, unsigned int));
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t value = va_arg(args, int);
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_UINT32: {
            dbus_uint32_t value = va_arg(args, unsigned int);
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_INT64: {
            // Takes a full 64-bit value: callers must cast a plain int literal, or va_arg reads
            // the wrong type.
            dbus_int64_t value = va_arg(args, int64_t);
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_UINT64: {
            dbus_uint64_t value = va_arg(args, uint64_t);
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        case DBUS_TYPE_DOUBLE: {
            double value = va_arg(args, double);
            ok = dbus_message_iter_append_basic(&iter, types[i], &value);
            break;
        }
        default:
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Tools such as gdbus ask for the object's description before every call
// and wait up to their own timeout for it; a prompt refusal lets them go on
// at once.
void RefuseIntrospection(DBusConnection* conn, DBusMessage* msg)
{
    // Only a method call that expects an answer may get one; signals and no-reply calls on this
    // interface are dropped in silence.
    if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_METHOD_CALL || dbus_message_get_no_reply(msg)) {
        return;
    }
    DBusMessage* reply = dbus_message_new_error(msg, DBUS_ERROR_UNKNOWN_METHOD, "no introspection data");
    if (reply != nullptr) {
        (void) dbus_connection_send(conn, reply, nullptr);
        // Pushes the refusal out now instead of leaving it queued until the loop next does I/O.
        dbus_connection_flush(conn);
        dbus_message_unref(reply);
    }
}

}  // namespace

extern "C" int dh_listenmethod(DBusBusType type, char* name, MethodFP callback, unsigned int timeout_ms)
{
    if (name == nullptr || callback == nullptr) {
        return -1;
    }
    DBusConnection* conn = OpenBus(type, "dh_listenmethod");
    if (conn == nullptr) {
        return -1;
    }
    DBusError err;
    dbus_error_init(&err);
    // No queueing: a second owner would otherwise wait silently for a name
    // that never comes, and answer nothing.
    int owned = dbus_bus_request_name(conn, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    // Only primary ownership counts. On a bus error the result is -1 and `err` holds the reason;
    // when the name is taken the result is another code and `err` stays unset, hence the fallback
    // text.
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "dh_listenmethod: cannot own %s: %s\n", name,
                dbus_error_is_set(&err) ? err.message : "the name has another owner");
        dbus_error_free(&err);
        CloseBus(conn);
        return -1;
    }
    // read_write returns false once the connection is gone; the messages
    // still queued then are popped first.
    int wait = static_cast<int>(timeout_ms);
    for (;;) {
        DBusMessage* msg;
        // Drains the queue before waiting again, because one read can bring in several messages
        // and the wait below is for new traffic, not for messages already queued.
        while ((msg = dbus_connection_pop_message(conn)) != nullptr) {
            if (dbus_message_has_interface(msg, DBUS_INTERFACE_INTROSPECTABLE)) {
                RefuseIntrospection(conn, msg);
            } else if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                (void) callback(msg, conn);
            }
            // Drops the loop's reference whether or not the message was handled. A callback that
            // needs the message after it returns must take a reference of its own.
            dbus_message_unref(msg);
        }
        // Waits for traffic, reads it into the queue and also writes replies that the callback
        // left queued on `conn`.
        if (!dbus_connection_read_write(conn, wait)) {
            break;
        }
    }
    CloseBus(conn);
    return 0;
}

extern "C" int dh_receivesignal(DBusBusType type, char* rule, SignalFP callback, unsigned int timeout_ms)
{
    if (rule == nullptr || callback == nullptr) {
        return -1;
    }
    DBusConnection* conn = OpenBus(type, "dh_receivesignal");
    if (conn == nullptr) {
        return -1;
    }
    DBusError err;
    dbus_error_init(&err);
    // With an error object given, this waits for the bus's answer, so a malformed rule is noticed
    // here. With a null one the call would return at once and the refusal would be lost.
    dbus_bus_add_match(conn, rule, &err);
    if (dbus_error_is_set(&err)) {
        fprintf(stderr, "dh_receivesignal: match rule %s refused: %s\n", rule, err.message);
        dbus_error_free(&err);
        CloseBus(conn);
        return -1;
    }
    int wait = static_cast<int>(timeout_ms);
    for (;;) {
        DBusMessage* msg;
        // The same drain-then-wait order as in dh_listenmethod; messages other than broadcast
        // signals are discarded unanswered.
        while ((msg = dbus_connection_pop_message(conn)) != nullptr) {
            if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_SIGNAL &&
                dbus_message_get_destination(msg) == nullptr) {
                (void) callback(msg);
            }
            dbus_message_unref(msg);
        }
        if (!dbus_connection_read_write(conn, wait)) {
            break;
        }
    }
    CloseBus(conn);
    return 0;
}

extern "C" int dh_sendsignal(DBusBusType type, char* path, char* iface, char* name, int* types, int count, ...)
{
    // `types` may be null only when there are no arguments, as AppendArgs then never reads it.
    if (path == nullptr || iface == nullptr || name == nullptr || count < 0 || (count > 0 && types == nullptr)) {
        return -1;
    }
    DBusConnection* conn = OpenBus(type, "dh_sendsignal");
    if (conn == nullptr) {
        return -1;
    }
    DBusMessage* msg = dbus_message_new_signal(path, iface, name);
    if (msg == nullptr) {
        fprintf(stderr, "dh_sendsignal: cannot build signal %s.%s on %s\n", iface, name, path);
        CloseBus(conn);
        return -1;
    }
    va_list args;
    va_start(args, count);
    bool appended = AppendArgs(msg, types, count, args);
    va_end(args);
    // Failure is the default and only the branch that sent the signal sets 0, so every outcome
    // shares the cleanup below.
    int result = -1;
    if (!appended) {
        fprintf(stderr, "dh_sendsignal: bad argument list for %s\n", name);
    } else if (!dbus_connection_send(conn, msg, nullptr)) {
        fprintf(stderr, "dh_sendsignal: out of memory sending %s\n", name);
    } else {
        // The connection is closed right after: the signal must be on the
        // wire first.
        dbus_connection_flush(conn);
        result = 0;
    }
    dbus_message_unref(msg);
    CloseBus(conn);
    return result;
}

extern "C" int dh_querymethod(DBusBusType type, char* dest, char* path, char* iface, char* method,
                              MethodFP callback, int* types, int count, ...)
{
    // `iface` may be null, since D-Bus lets a method call leave the interface out; the other three
    // strings are required.
    if (dest == nullptr || path == nullptr || method == nullptr || count < 0 || (count > 0 && types == nullptr)) {
        return -1;
    }
    DBusConnection* conn = OpenBus(type, "dh_querymethod");
    if (conn == nullptr) {
        return -1;
    }
    DBusMessage* msg = dbus_message_new_method_call(dest, path, iface, method);
    if (msg == nullptr) {
        fprintf(stderr, "dh_querymethod: cannot build call %s on %s\n", method, path);
        CloseBus(conn);
        return -1;
    }
    va_list args;
    va_start(args, count);
    bool appended = AppendArgs(msg, types, count, args);
    va_end(args);
    int result = -1;
    if (!appended) {
        fprintf(stderr, "dh_querymethod: bad argument list for %s\n", method);
    } else {
        DBusError err;
        dbus_error_init(&err);
        // Blocks this thread until the reply or the timeout. An error reply also comes back as
        // null, with its name and text moved into `err`, so the callback sees only successful
        // returns.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, msg, DBUS_TIMEOUT_USE_DEFAULT, &err);
        if (reply == nullptr) {
            fprintf(stderr, "dh_querymethod: %s: %s\n", err.name != nullptr ? err.name : "error",
                    err.message != nullptr ? err.message : "no reply");
            dbus_error_free(&err);
        } else {
            // Without a callback the call still waits, and 0 then just says that the method
            // returned. The reply is released afterwards, so strings read from it must be copied
            // inside the callback.
            if (callback != nullptr) {
                (void) callback(reply, conn);
            }
            dbus_message_unref(reply);
            result = 0;
        }
    }
    dbus_message_unref(msg);
    CloseBus(conn);
    return result;
}
