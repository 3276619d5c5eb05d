#include "DbusLoader.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>


// Every libdbus-1 function the service and its D-Bus helper call. One
// missing from here is taken from libdbus-1 at link time, which fails the
// service's link: it has no libdbus-1 to link with.
// clang-format off
#define KORVANE_DBUS_FUNCTIONS(X)                                                                     \
    X(dbus_bus_add_match) X(dbus_bus_get_private) X(dbus_bus_request_name) X(dbus_connection_close)   \
    X(dbus_connection_flush) X(dbus_connection_pop_message) X(dbus_connection_read_write)             \
    X(dbus_connection_ref) X(dbus_connection_send) X(dbus_connection_send_with_reply_and_block)       \
    X(dbus_connection_set_exit_on_disconnect) X(dbus_connection_unref) X(dbus_error_free)             \
    X(dbus_error_init) X(dbus_error_is_set) X(dbus_message_get_destination)                           \
    X(dbus_message_get_interface) X(dbus_message_get_member) X(dbus_message_get_no_reply)             \
    X(dbus_message_get_path) X(dbus_message_get_sender) X(dbus_message_get_type)                      \
    X(dbus_message_has_interface)                                                                     \
    X(dbus_message_is_method_call) X(dbus_message_is_signal) X(dbus_message_iter_append_basic)        \
    X(dbus_message_iter_get_arg_type) X(dbus_message_iter_get_basic) X(dbus_message_iter_init)        \
    X(dbus_message_iter_init_append) X(dbus_message_new_error) X(dbus_message_new_method_call)        \
    X(dbus_message_new_method_return) X(dbus_message_new_signal) X(dbus_message_ref)                  \
    X(dbus_message_unref) X(dbus_signature_validate) X(dbus_validate_path) X(dbus_validate_utf8)
// clang-format on

namespace {

// libdbus-1's soname, the same since its ABI 3 of 2006.
const char kLibrary[] = "libdbus-1.so.3";

#define KORVANE_DBUS_INDEX(name) k_##name,
enum Function { KORVANE_DBUS_FUNCTIONS(KORVANE_DBUS_INDEX) kFunctionCount };
#undef KORVANE_DBUS_INDEX

#define KORVANE_DBUS_NAME(name) #name,
const char* const kNames[kFunctionCount] = {KORVANE_DBUS_FUNCTIONS(KORVANE_DBUS_NAME)};
#undef KORVANE_DBUS_NAME

struct Library {
    std::once_flag once;
    bool loaded = false;
    std::string error;
    void* functions[kFunctionCount] = {};
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

void Load(Library& library)
{
    // RTLD_LOCAL: nothing of it joins the program's global symbols, so the
    // library's calls of its own functions stay inside it.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        library.error = why != nullptr ? why : "dlopen failed";
        return;
    }
    for (int i = 0; i < kFunctionCount; ++i) {
        library.functions[i] = dlsym(handle, kNames[i]);
        if (library.functions[i] == nullptr) {
            library.error = std::string(kLibrary) + " has no " + kNames[i];
            // The handle stays open: a library that cannot serve is still
            // mapped by whatever else may hold it, and it is loaded once.
            return;
        }
    }
    library.loaded = true;
}

Library& Loaded()
{
    Library& library = TheLibrary();
    std::call_once(library.once, Load, std::ref(library));
    return library;
}

// The real function, for a forwarded call. No D-Bus call can go on without
// it, and none can report the failure to its caller in libdbus-1's terms:
// the process ends with the reason. DbusLibraryLoaded, called before any
// D-Bus work, keeps this from happening.
void* Real(Function f)
{
    Library& library = Loaded();
    if (!library.loaded) {
        std::fprintf(stderr, "korvane-service: cannot use D-Bus: %s\n", library.error.c_str());
        std::abort();
    }
    return library.functions[f];
}

}  // namespace

bool DbusLibraryLoaded(std::string* why)
{
    Library& library = Loaded();
    if (!library.loaded && why != nullptr) {
        *why = library.error;
    }
    return library.loaded;
}

const char* DbusLibraryName() { return kLibrary; }

// Each forwarding definition has the header's declaration, so the compiler
// holds its parameters to libdbus-1's own; the call goes through a pointer
// of the declared function's type.
#define KORVANE_FORWARD(name, params, args) \
    params { return reinterpret_cast<decltype(&name)>(Real(k_##name)) args; }

KORVANE_FORWARD(dbus_bus_add_match,
                void dbus_bus_add_match(DBusConnection* c, const char* rule, DBusError* e), (c, rule, e))
KORVANE_FORWARD(dbus_bus_get_private, DBusConnection* dbus_bus_get_private(DBusBusType type, DBusError* e),
                (type, e))
KORVANE_FORWARD(dbus_bus_request_name,
                int dbus_bus_request_name(DBusConnection* c, const char* name, unsigned int flags, DBusError* e),
                (c, name, flags, e))
KORVANE_FORWARD(dbus_connection_close, void dbus_connection_close(DBusConnection* c), (c))
KORVANE_FORWARD(dbus_connection_flush, void dbus_connection_flush(DBusConnection* c), (c))
KORVANE_FORWARD(dbus_connection_pop_message, DBusMessage* dbus_connection_pop_message(DBusConnection* c), (c))
KORVANE_FORWARD(dbus_connection_read_write, dbus_bool_t dbus_connection_read_write(DBusConnection* c, int ms),
                (c, ms))
KORVANE_FORWARD(dbus_connection_ref, DBusConnection* dbus_connection_ref(DBusConnection* c), (c))
KORVANE_FORWARD(dbus_connection_send,
                dbus_bool_t dbus_connection_send(DBusConnection* c, DBusMessage* m, dbus_uint32_t* serial),
                (c, m, serial))
KORVANE_FORWARD(dbus_connection_send_with_reply_and_block,
                DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* c, DBusMessage* m, int ms,
                                                                       DBusError* e),
                (c, m, ms, e))
KORVANE_FORWARD(dbus_connection_set_exit_on_disconnect,
                void dbus_connection_set_exit_on_disconnect(DBusConnection* c, dbus_bool_t exit), (c, exit))
KORVANE_FORWARD(dbus_connection_unref, void dbus_connection_unref(DBusConnection* c), (c))
KORVANE_FORWARD(dbus_error_free, void dbus_error_free(DBusError* e), (e))
KORVANE_FORWARD(dbus_error_init, void dbus_error_init(DBusError* e), (e))
KORVANE_FORWARD(dbus_error_is_set, dbus_bool_t dbus_error_is_set(const DBusError* e), (e))
KORVANE_FORWARD(dbus_message_get_destination, const char* dbus_message_get_destination(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_interface, const char* dbus_message_get_interface(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_member, const char* dbus_message_get_member(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_no_reply, dbus_bool_t dbus_message_get_no_reply(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_path, const char* dbus_message_get_path(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_sender, const char* dbus_message_get_sender(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_get_type, int dbus_message_get_type(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_has_interface,
                dbus_bool_t dbus_message_has_interface(DBusMessage* m, const char* iface), (m, iface))
KORVANE_FORWARD(dbus_message_is_method_call,
                dbus_bool_t dbus_message_is_method_call(DBusMessage* m, const char* iface, const char* method),
                (m, iface, method))
KORVANE_FORWARD(dbus_message_is_signal,
                dbus_bool_t dbus_message_is_signal(DBusMessage* m, const char* iface, const char* name),
                (m, iface, name))
KORVANE_FORWARD(dbus_message_iter_append_basic,
                dbus_bool_t dbus_message_iter_append_basic(DBusMessageIter* it, int type, const void* value),
                (it, type, value))
KORVANE_FORWARD(dbus_message_iter_get_arg_type, int dbus_message_iter_get_arg_type(DBusMessageIter* it), (it))
KORVANE_FORWARD(dbus_message_iter_get_basic, void dbus_message_iter_get_basic(DBusMessageIter* it, void* value),
                (it, value))
KORVANE_FORWARD(dbus_message_iter_init, dbus_bool_t dbus_message_iter_init(DBusMessage* m, DBusMessageIter* it),
                (m, it))
KORVANE_FORWARD(dbus_message_iter_init_append,
                void dbus_message_iter_init_append(DBusMessage* m, DBusMessageIter* it), (m, it))
KORVANE_FORWARD(dbus_message_new_error,
                DBusMessage* dbus_message_new_error(DBusMessage* to, const char* name, const char* text),
                (to, name, text))
KORVANE_FORWARD(dbus_message_new_method_call,
                DBusMessage* dbus_message_new_method_call(const char* dest, const char* path, const char* iface,
                                                          const char* method),
                (dest, path, iface, method))
KORVANE_FORWARD(dbus_message_new_method_return, DBusMessage* dbus_message_new_method_return(DBusMessage* call),
                (call))
KORVANE_FORWARD(dbus_message_new_signal,
                DBusMessage* dbus_message_new_signal(const char* path, const char* iface, const char* name),
                (path, iface, name))
KORVANE_FORWARD(dbus_message_ref, DBusMessage* dbus_message_ref(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_message_unref, void dbus_message_unref(DBusMessage* m), (m))
KORVANE_FORWARD(dbus_signature_validate, dbus_bool_t dbus_signature_validate(const char* sig, DBusError* e),
                (sig, e))
KORVANE_FORWARD(dbus_validate_path, dbus_bool_t dbus_validate_path(const char* path, DBusError* e), (path, e))
KORVANE_FORWARD(dbus_validate_utf8, dbus_bool_t dbus_validate_utf8(const char* text, DBusError* e), (text, e))
