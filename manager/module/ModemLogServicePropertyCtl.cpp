/*
 * Reads and sets the logs run by the modem log daemon, plus the Wi-Fi driver's debug level, which
 * goes through a file instead. SetIntValue and GetIntValue sort a key to one of three handlers,
 * and each handler serves both directions according to its command type. The value pointer is
 * input for a set and output for a query. Daemon commands leave through Send, which fixes the
 * service type, and Sender wraps it for the shared set and query steps.
 */
#include "ModemLogServicePropertyCtl.h"

#include <cerrno>
#include <cstring>

#include "BoardPaths.h"
#include "CmdMap.h"
#include "FileWriter.h"
#include "KorvaneManagerLog.h"
#include "LogCommon.h"
#include "ManagerUtils.h"
#include "ModemCmdRsp.h"
#include "ModemCmdSteps.h"
#include "ShellQuote.h"

namespace {

// Relies on the numbering of the keys: whatever lies between PS_LOG_STATUES and CAP_LOG_STATUES is
// treated as a switch.
bool IsSwitchKey(int key)
{
    return key >= PS_LOG_STATUES && key <= CAP_LOG_STATUES;
}

// Counts the switches in, so InitDisplaySringList does not log an error for them although they
// have no list of choices.
bool IsKnownKey(int key)
{
    return IsSwitchKey(key) || key == MODEM_LOG_LEVEL || key == CONNECTIVITY_LOG_LEVEL;
}

}  // namespace

// The log controller is owned and deleted in the destructor; the transport is the shared instance
// and is left alone.
ModemLogServicePropertyCtl::ModemLogServicePropertyCtl()
    : m_logproperty_ctl(new LogPropertyCtl()), m_modemcmd_transport_(ModemCmdTransPort::GetInstance())
{
}

ModemLogServicePropertyCtl::~ModemLogServicePropertyCtl()
{
    delete m_logproperty_ctl;
    m_logproperty_ctl = nullptr;
}

// The returned function captures this, so it must not be kept beyond the life of the object. The
// handlers use it only within their own call.
ModemSend ModemLogServicePropertyCtl::Sender()
{
    return [this](const std::string& cmd, std::string& rsp) { return Send(cmd, rsp); };
}

int ModemLogServicePropertyCtl::Send(const std::string& cmd, std::string& rsp)
{
    return m_modemcmd_transport_->SendCmdAndWaitResponse(cmd, rsp, MODEMLOG_SERVICE);
}

int ModemLogServicePropertyCtl::DoAction(int key)
{
    (void) key;
    return 0;
}

int ModemLogServicePropertyCtl::SetStringValue(int key, std::string value)
{
    (void) key;
    (void) value;
    return 0;
}

int ModemLogServicePropertyCtl::GetStringValue(int key, std::string* information)
{
    (void) key;
    (void) information;
    return 0;
}

// Passes the address of its own copy, because the handlers take one pointer for both directions; a
// set only reads it.
int ModemLogServicePropertyCtl::SetIntValue(int key, int value)
{
    UM_INFO("enter %s", __func__);
    if (IsSwitchKey(key)) {
        return HandleModemLogSwitch(key, CMD_TYPE_SET, &value);
    }
    if (key == MODEM_LOG_LEVEL) {
        return HandleModemLogLevel(key, CMD_TYPE_SET, &value);
    }
    if (key == CONNECTIVITY_LOG_LEVEL) {
        return HandleConnectivityLogLevel(key, CMD_TYPE_SET, &value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

int ModemLogServicePropertyCtl::GetIntValue(int key, int* value)
{
    UM_INFO("enter %s", __func__);
    if (value == nullptr) {
        UM_ERROR("%s value point is NULL!", __func__);
        return -7;
    }
    // Stands as the result for a key that no handler takes.
    int ret = -2;
    if (IsSwitchKey(key)) {
        ret = HandleModemLogSwitch(key, CMD_TYPE_QUERY, value);
    } else if (key == MODEM_LOG_LEVEL) {
        ret = HandleModemLogLevel(key, CMD_TYPE_QUERY, value);
    } else if (key == CONNECTIVITY_LOG_LEVEL) {
        ret = HandleConnectivityLogLevel(key, CMD_TYPE_QUERY, value);
    } else {
        UM_ERROR("%s Error key!", __func__);
    }
    UM_INFO("%s: key is %d, value is %d", __func__, key, *value);
    return ret;
}

// The position in the list, counted from 1, is the value the level handlers work with: "Log Level
// 0" is 1 and "Debug" is 2. For other keys the list is left as it was, and the result is 0 even
// for an unknown key.
int ModemLogServicePropertyCtl::InitDisplaySringList(int key, std::vector<std::string>& list)
{
    UM_INFO("enter %s", __func__);
    if (key == MODEM_LOG_LEVEL) {
        list = {"Log Level 0", "Log Level 1", "Log Level 2", "Log Level 3", "Log Level 4", "Log Level 5"};
    } else if (key == CONNECTIVITY_LOG_LEVEL) {
        list = {"User", "Debug"};
    } else if (!IsKnownKey(key)) {
        UM_ERROR("%s Error key!", __func__);
    }
    return 0;
}

int ModemLogServicePropertyCtl::HandleModemLogSwitch(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    if (rsp_type == CMD_TYPE_SET) {
        std::string cmd = GetCPCmdString(key, rsp_type);
        if (*value == 1) {
            cmd += " 1";
        } else if (*value == 0) {
            cmd += " 0";
        }
        return SendModemSet(Sender(), cmd, __func__);
    }
    // The state is read from a digit in the reply here, not from words such as ON and OFF, hence
    // the separate reader.
    return QueryModemState(Sender(), GetCPCmdString(key, rsp_type), ModemCmdRsp::ServiceSwitchState, __func__,
                           "modem log Switch", value);
}

// Levels start at 0 in the daemon and at 1 here: setting 3 sends level 2, and a reply of 2 comes
// back as 3. On a failed query *value keeps what it held.
int ModemLogServicePropertyCtl::HandleModemLogLevel(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    std::string rsp;
    if (rsp_type == CMD_TYPE_SET) {
        std::string cmd = GetCPCmdString(key, rsp_type) + " " + std::to_string(*value - 1);
        return SendModemSet(Sender(), cmd, __func__);
    }
    int ret = Send(GetCPCmdString(key, rsp_type), rsp);
    if (ret != 0) {
        UM_ERROR("%s query error, ret is: %d\n", __func__, ret);
        return ret;
    }
    int level = 0;
    if (ModemCmdRsp::LogLevel(rsp, &level) != 0) {
        UM_ERROR("%s modem log level query fail", __func__);
        return -9;
    }
    *value = level + 1;
    return 0;
}

int ModemLogServicePropertyCtl::HandleConnectivityLogLevel(int key, int rsp_type, int* value)
{
    (void) key;
    UM_INFO("enter %s", __func__);
    // The Wi-Fi driver's debug file; "8 cdebug=N" sets its debug level N.
    std::string debug_file = WifiDebugPath();
    if (rsp_type == CMD_TYPE_SET) {
        // Only 1 and 2 are accepted, and other values are turned away before a command is built.
        if (*value != 1 && *value != 2) {
            return -1;
        }
        // The path is quoted because a shell parses this line. Value 2 gives "echo 8 cdebug=2 > "
        // followed by the quoted path.
        std::string cmd = "echo 8 cdebug=" + std::to_string(*value) + " > " + ShellQuote(debug_file);
        // Handed over as an argument to "%s", so a percent sign in the path is not taken for a
        // format.
        int ret = exec_cmd("%s", cmd.c_str());
        if (ret < 0) {
            UM_ERROR("%s set error, ret is: %d\n", __func__, ret);
        }
        return ret;
    }
    // Read straight from the file rather than through "cat" and a pipe: the
    // same bytes, and no shell output to pick apart.
    std::string text;
    if (ReadWholeFile(debug_file, &text) != 0) {
        UM_ERROR("%s query error, %s: %s\n", __func__, debug_file.c_str(), strerror(errno));
        return -1;
    }
    if (text.find('1') != std::string::npos) {
        *value = 1;
    } else if (text.find('2') != std::string::npos) {
        *value = 2;
    } else {
        UM_ERROR("%s connectivity log level query fail", __func__);
        return -9;
    }
    return 0;
}
