/*
 * Gives a test its own dbus-daemon and asks that daemon about names and match rules. The
 * constructor writes a configuration, starts the daemon, waits for its address and then points
 * DBUS_SYSTEM_BUS_ADDRESS at it; the destructor ends the daemon and puts the variable back. m_pid
 * tells whether there is a daemon to end and m_address whether the variable was changed, so Stop
 * clears the first and leaves the second. The waiting methods poll over private connections and
 * leave the process's shared libdbus connections alone.
 */
#include "PrivateBus.h"
#include "Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane_test {

namespace {

const char kBoardPolicy[] = "/platform/board/dbus-1/system.d/com.talvex.korvaneservice.conf";

const char kConfigHead[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>system</type>\n"
    "  <auth>EXTERNAL</auth>\n";

const char kOpenPolicy[] =
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <allow own=\"*\"/>\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow receive_sender=\"*\"/>\n"
    "  </policy>\n";

// What a system bus allows before any service file punches its holes.
const char kSystemDefaults[] =
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <deny own=\"*\"/>\n"
    "    <deny send_type=\"method_call\"/>\n"
    "    <allow send_type=\"signal\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
    "    <allow receive_type=\"method_call\"/>\n"
    "    <allow receive_type=\"method_return\"/>\n"
    "    <allow receive_type=\"error\"/>\n"
    "    <allow receive_type=\"signal\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\"\n"
    "           send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
    "  </policy>\n"
    // As on a system bus, root may look at the bus's own statistics; the
    // tests use them to see when a listener's match rule is in place.
    "  <policy user=\"root\">\n"
    "    <allow send_destination=\"org.freedesktop.DBus\"\n"
    "           send_interface=\"org.freedesktop.DBus.Debug.Stats\"/>\n"
    "  </policy>\n";

}  // namespace

std::string BoardPolicyPath() { return std::string(KORVANE_SOURCE_DIR) + kBoardPolicy; }

PrivateBus::PrivateBus(Policy policy)
{
    std::string socket_path = m_dir.at("bus");
    std::string config = kConfigHead;
    config += "  <listen>unix:path=" + socket_path + "</listen>\n";
    if (policy == kOpen) {
        config += kOpenPolicy;
    } else {
        config += kSystemDefaults;
        // dbus-daemon lets the last matching rule decide, so the include has to follow the
        // defaults for the board's allow rules to override their denials.
        config += "  <include>" + BoardPolicyPath() + "</include>\n";
    }
    config += "</busconfig>\n";
    WriteFile(m_dir.at("bus.conf"), config);

    // The daemon writes its address to the pipe once it listens: that is
    // the moment the bus is usable.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << strerror(errno);
        return;
    }
    std::string config_arg = "--config-file=" + m_dir.at("bus.conf");
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on fd 3 only.
        if (dup2(pipefd[1], 3) < 0) {
            _exit(127);
        }
        // --nofork keeps the daemon under the forked pid, which Stop later signals and reaps.
        // Descriptor 3 is the pipe's write end, where the address line arrives.
        execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--nopidfile",
               "--print-address=3", static_cast<char*>(nullptr));
        _exit(127);
    }
    (void) close(pipefd[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        (void) close(pipefd[0]);
        return;
    }
    // Stored before the wait below, so that Stop can end a daemon that never prints its address.
    m_pid = pid;
    std::string line;
    for (;;) {
        struct pollfd p = {pipefd[0], POLLIN, 0};
        // The 10 seconds apply to each wait for more bytes, not to the whole start. The address
        // may arrive in pieces, so bytes are gathered until a newline.
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        char buf[256];
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        // The parent has closed its own write end, so a daemon that exits early shows up here as
        // end of file instead of using up the timeout.
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<size_t>(n));
        if (line.find('\n') != std::string::npos) {
            break;
        }
    }
    (void) close(pipefd[0]);
    size_t nl = line.find('\n');
    if (nl == std::string::npos) {
        ADD_FAILURE() << "dbus-daemon did not come up with " << m_dir.at("bus.conf");
        Stop();
        return;
    }
    m_address = line.substr(0, nl);
    // An unset variable and an empty one are restored differently, hence the separate flag. The
    // old text is copied because the setenv below may replace the storage getenv points to.
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_had_old = old != nullptr;
    if (m_had_old) {
        m_old = old;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateBus::~PrivateBus()
{
    Stop();
    // m_address outlives Stop, so the variable is restored even when the test ended the daemon
    // itself. It is empty when the constructor gave up before changing the variable.
    if (!m_address.empty()) {
        if (m_had_old) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_old.c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
}

void PrivateBus::Stop()
{
    if (m_pid <= 0) {
        return;
    }
    (void) EndProcess(m_pid);
    m_pid = -1;
}

// Opens a private connection per call, registers it, since the bus refuses other calls before
// that, and asks. A bus that cannot be reached, for instance after Stop, counts as no owner.
bool PrivateBus::HasOwner(const std::string& name) const
{
    if (m_address.empty()) {
        return false;
    }
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = dbus_connection_open_private(m_address.c_str(), &err);
    if (conn == nullptr) {
        dbus_error_free(&err);
        return false;
    }
    bool owned = false;
    if (dbus_bus_register(conn, &err)) {
        owned = dbus_bus_name_has_owner(conn, name.c_str(), &err);
    }
    dbus_error_free(&err);
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    return owned;
}

bool PrivateBus::WaitForOwner(const std::string& name, int timeout_ms) const
{
    // Time is counted in 20 ms sleeps, without the time HasOwner takes. The check comes before the
    // limit, so a timeout of 0 still asks once and one of 30 asks at 0, 20 and 40.
    for (int waited = 0;; waited += 20) {
        if (HasOwner(name)) {
            return true;
        }
        if (waited >= timeout_ms) {
            return false;
        }
        usleep(20000);
    }
}

bool PrivateBus::WaitForMatchRule(const std::string& fragment, int timeout_ms) const
{
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = dbus_connection_open_private(m_address.c_str(), &err);
    if (conn == nullptr || !dbus_bus_register(conn, &err)) {
        dbus_error_free(&err);
        if (conn != nullptr) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
        }
        return false;
    }
    bool found = false;
    for (int waited = 0; !found && waited <= timeout_ms; waited += 20) {
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules");
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, 2000, &err);
        dbus_message_unref(call);
        // An error reply, such as a refusal by the bus policy, also comes back as null; it ends
        // the wait with false instead of being retried.
        if (reply == nullptr) {
            dbus_error_free(&err);
            break;
        }
        // a{sas}: connection name -> its rules.
        DBusMessageIter top, entries;
        if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&top, &entries);
            while (!found && dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
                DBusMessageIter entry, rules;
                dbus_message_iter_recurse(&entries, &entry);
                // Steps over the key, the connection name, to the value, its array of rule
                // strings.
                dbus_message_iter_next(&entry);
                dbus_message_iter_recurse(&entry, &rules);
                while (dbus_message_iter_get_arg_type(&rules) == DBUS_TYPE_STRING) {
                    const char* rule;
                    dbus_message_iter_get_basic(&rules, &rule);
                    found = found || std::string(rule).find(fragment) != std::string::npos;
                    dbus_message_iter_next(&rules);
                }
                dbus_message_iter_next(&entries);
            }
        }
        dbus_message_unref(reply);
        if (!found) {
            usleep(20000);
        }
    }
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    return found;
}

}  // namespace korvane_test
