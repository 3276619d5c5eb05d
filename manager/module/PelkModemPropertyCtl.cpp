/*
 * Controls the modem, GNSS and AG-DSP logs by sending text commands to the pelkmodem daemon. The
 * public methods sort a key by its kind and hand it to a handler, most of which serve both
 * directions: the value pointer is read in a set and written in a query. Routing a log to the PC
 * runs through GetStringValue instead; it asks for the current state first and answers with a
 * sentence. Turning on the modem log depends on a stored destination that the PC path updates, so
 * both have to agree on what 0 and 1 mean.
 */
#include "PelkModemPropertyCtl.h"

#include "CmdMap.h"
#include "EngIni.h"
#include "KorvaneManagerLog.h"
#include "LogCommon.h"
#include "ModemCmdRsp.h"
#include "ModemCmdSteps.h"

namespace {

// Stored destination of the modem log: 1 for the PC, 0 for the ordinary route. HandleLogToPc
// writes it, and HandleCPLogSwitch reads it when the log is turned on.
const char kModemDestKey[] = "Property:ro.modem.dest";
// Routes the modem log to the PC; it carries a line end of its own before
// the transport adds one, which the daemon reads as an empty second line.
const char kModemUsbOn[] = "USB_LOG 5MODE\n";

bool Has(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

bool IsLogSwitchKey(int key)
{
    return key == MODEM_LOG_STATUES || key == GNSS_LOG_STATUES || key == AGDSP_LOG_STATUES ||
           key == AGDSP_PCM_LOG_STATUES;
}

// Kept apart from the log switches because the state of these keys is read from ENABLE or DISABLE,
// which takes another reader.
bool IsRotateSwitchKey(int key)
{
    return key == MODEM_LOG_ROTATE_STATUES || key == GNSS_LOG_ROTATE_STATUES || key == AGDSP_LOG_ROTATE_STATUES;
}

// Each range takes in whatever key is numbered between its ends, so a key added there is treated
// as a size.
bool IsSizeKey(int key)
{
    return (key >= MODEM_LOG_FILE_MAXSIZE && key <= MODEM_LOG_FOLDER_MAXSIZE_EXTERNAL) ||
           (key >= GNSS_LOG_FILE_MAXSIZE && key <= GNSS_LOG_FOLDER_MAXSIZE_EXTERNAL) ||
           (key >= AGDSP_LOG_FILE_MAXSIZE && key <= AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL);
}

// The texts of the two PC handlers, for the modem log and the AG-DSP log.
struct PcTexts {
    // Its reply is searched for OFF, USB and ON to decide whether a command is needed at all.
    const char* state_cmd;
    // Has to contain the word USB: HandleLogToPc looks for it in the command it sent to choose the
    // destination to store.
    const char* usb_cmd;
    // Takes the log off the PC route while leaving it running.
    const char* storage_cmd;
    // The answer to both keys while the log is off; nothing is changed then.
    const char* closed;
    // The answer when the log already goes to the PC, so no command is sent.
    const char* opened;
    const char* was_closed;
    const char* success;
    const char* failed;
};

const PcTexts kModemPc = {
    "GET_LOG_STATE 5MODE",
    "USB_LOG 5MODE",
    "ENABLE_LOG 5MODE",
    "modem log is closed, please open modem log!",
    "modem log to pc has been opened!",
    "modem log to pc has been closed!",
    "set modem log to pc success!",
    "set modem log to pc failed!",
};

const PcTexts kDspPc = {
    "GET_LOG_STATE AG-DSP",
    "USB_LOG AG-DSP",
    "ENABLE_LOG AG-DSP",
    "AG-DSP log is closed, please open AG-DSP log!",
    "AG-DSP log to pc has been opened!",
    "AG-DSP log to pc has been closed!",
    "set AG-DSP log to pc success!",
    "set AG-DSP log to pc failed!",
};

}  // namespace

// Owns only the log controller, which supplies the free space for the size check; the transport is
// the shared instance.
PelkModemPropertyCtl::PelkModemPropertyCtl()
    : m_logproperty_ctl(new LogPropertyCtl()), m_modemcmd_transport_(ModemCmdTransPort::GetInstance())
{
}

PelkModemPropertyCtl::~PelkModemPropertyCtl()
{
    delete m_logproperty_ctl;
    m_logproperty_ctl = nullptr;
}

ModemSend PelkModemPropertyCtl::Sender()
{
    return [this](const std::string& cmd, std::string& rsp) { return Send(cmd, rsp); };
}

// Fixes the daemon for all commands of this class. A return of 0 means the reply contained OK, so
// callers need not look for it again.
int PelkModemPropertyCtl::Send(const std::string& cmd, std::string& rsp)
{
    return m_modemcmd_transport_->SendCmdAndWaitResponse(cmd, rsp, PELKMODEM_SERVICE);
}

int PelkModemPropertyCtl::DoAction(int key)
{
    (void) key;
    return 0;
}

int PelkModemPropertyCtl::SetIntValue(int key, int value)
{
    UM_INFO("enter %s", __func__);
    if (IsLogSwitchKey(key)) {
        return HandleCPLogSwitch(key, CMD_TYPE_SET, &value);
    }
    if (IsRotateSwitchKey(key)) {
        return HandleCPLogRotateSwitch(key, CMD_TYPE_SET, &value);
    }
    if (key == AGDSP_LOG_OUTPUT_STATUES) {
        return HandleAGDSPLogOutType(key, CMD_TYPE_SET, &value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

int PelkModemPropertyCtl::GetIntValue(int key, int* value)
{
    UM_INFO("enter %s", __func__);
    if (value == nullptr) {
        UM_ERROR("%s value point is NULL!", __func__);
        return -7;
    }
    if (IsLogSwitchKey(key)) {
        return HandleCPLogSwitch(key, CMD_TYPE_QUERY, value);
    }
    if (IsRotateSwitchKey(key)) {
        return HandleCPLogRotateSwitch(key, CMD_TYPE_QUERY, value);
    }
    if (key == AGDSP_LOG_OUTPUT_STATUES) {
        return HandleAGDSPLogOutType(key, CMD_TYPE_QUERY, value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

// Only sizes are taken as text; the handler checks the number in it and then sends the text as it
// was entered.
int PelkModemPropertyCtl::SetStringValue(int key, std::string value)
{
    UM_INFO("enter %s", __func__);
    if (IsSizeKey(key)) {
        return HandleCPLogFileMaxsize(key, CMD_TYPE_SET, &value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

// The four PC keys change the log's route, yet they come through this getter because their outcome
// is a sentence to show.
int PelkModemPropertyCtl::GetStringValue(int key, std::string* information)
{
    UM_INFO("enter %s", __func__);
    if (information == nullptr) {
        UM_ERROR("%s information point is NULL!", __func__);
        return -7;
    }
    if (IsSizeKey(key)) {
        return HandleCPLogFileMaxsize(key, CMD_TYPE_QUERY, information);
    }
    if (key == OPEN_MODEM_LOG_TO_PC || key == CLOSE_MODEM_LOG_TO_PC) {
        return HandleModemToPc(key, information);
    }
    if (key == OPEN_AG_DSP_LOG_TO_PC || key == CLOSE_AG_DSP_LOG_TO_PC) {
        return HandleDspToPc(key, information);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

// The position counted from 1 is the value HandleAGDSPLogOutType expects: OFF is 1, UART 2, USB 3.
// Other keys leave the list alone and still get 0.
int PelkModemPropertyCtl::InitDisplaySringList(int key, std::vector<std::string>& list)
{
    UM_INFO("enter %s", __func__);
    if (key == AGDSP_LOG_OUTPUT_STATUES) {
        list = {"OFF", "UART", "USB"};
    } else {
        UM_ERROR("%s Error key!", __func__);
    }
    return 0;
}

// A set command takes one of two shapes. For the AG-DSP PCM log the state goes behind the text
// from GetCPCmdString; for the other logs ENABLE or DISABLE is joined to its front without a
// blank.
int PelkModemPropertyCtl::HandleCPLogSwitch(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    if (rsp_type == CMD_TYPE_SET) {
        std::string cmd = GetCPCmdString(key, rsp_type);
        if (key == AGDSP_PCM_LOG_STATUES) {
            if (*value == LOG_ON) {
                cmd += " ON";
            } else if (*value == LOG_OFF) {
                cmd += " OFF";
            }
        } else if (key == GNSS_LOG_STATUES || key == AGDSP_LOG_STATUES) {
            if (*value == LOG_ON) {
                cmd = "ENABLE" + cmd;
            } else if (*value == LOG_OFF) {
                cmd = "DISABLE" + cmd;
            }
        } else if (key == MODEM_LOG_STATUES) {
            if (*value == LOG_OFF) {
                cmd = "DISABLE" + cmd;
            } else if (*value == LOG_ON) {
                // Read afresh at each turn-on. With 0 the command gets ENABLE in front; with 1 the
                // USB command replaces it whole, so a log last routed to the PC goes there again.
                int dest = EngIni::EngIni_GetInt(kModemDestKey);
                UM_INFO("get log_dest:%d", dest);
                if (dest == 0) {
                    cmd = "ENABLE" + cmd;
                } else if (dest == 1) {
                    cmd = kModemUsbOn;
                }
            }
        }
        return SendModemSet(Sender(), cmd, __func__);
    }
    // LogSwitchState counts a USB reply as on, so a log routed to the PC still shows as 1.
    return QueryModemState(Sender(), GetCPCmdString(key, rsp_type), ModemCmdRsp::LogSwitchState, __func__,
                           "cp log Switch", value);
}

int PelkModemPropertyCtl::HandleCPLogRotateSwitch(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    if (rsp_type == CMD_TYPE_SET) {
        std::string cmd = GetCPCmdString(key, rsp_type);
        if (*value == LOG_ON) {
            cmd = "ENABLE" + cmd;
        } else if (*value == LOG_OFF) {
            cmd = "DISABLE" + cmd;
        }
        return SendModemSet(Sender(), cmd, __func__);
    }
    return QueryModemState(Sender(), GetCPCmdString(key, rsp_type), ModemCmdRsp::OverwriteState, __func__,
                           "cp log Switch", value);
}

// Values here are one above the daemon-side numbering, which leaves 0 for no choice. Setting 3
// reaches case 2 and appends USB; a USB reply is read as 2 and returned as 3.
int PelkModemPropertyCtl::HandleAGDSPLogOutType(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    std::string rsp;
    if (rsp_type == CMD_TYPE_SET) {
        std::string cmd = GetCPCmdString(key, rsp_type);
        switch (*value - 1) {
        case 0:
            cmd += " OFF";
            break;
        case 1:
            cmd += " UART";
            break;
        case 2:
            cmd += " USB";
            break;
        default:
            break;
        }
        return SendModemSet(Sender(), cmd, __func__);
    }
    int ret = Send(GetCPCmdString(key, rsp_type), rsp);
    if (ret != 0) {
        UM_ERROR("%s query error, ret is: %d\n", __func__, ret);
        return ret;
    }
    int type = ModemCmdRsp::AgdspOutputType(rsp);
    // The reader gives -1 for an unknown reply, and the addition below turns that into 0.
    if (type < 0) {
        UM_ERROR("%s Error agdsp log out type", __func__);
    }
    // An unknown reply shows as no choice in force (0), not as a failure.
    *value = type + 1;
    return 0;
}

// A set passes three steps in order: a number of at least 1, enough free space, then the send.
// With 300 available, 500 returns -14 and nothing is sent, while exactly 300 goes through.
int PelkModemPropertyCtl::HandleCPLogFileMaxsize(int key, int rsp_type, std::string* value)
{
    UM_INFO("enter %s", __func__);
    std::string rsp;
    if (rsp_type == CMD_TYPE_SET) {
        int wanted = LogPropertyCtl::EnteredNumber(*value);
        // Also for the external folder, whose prompt offers 0 for unlimited.
        if (wanted < 1) {
            UM_ERROR("%s: input value error, error value is:%s", __func__, value->c_str());
            return -6;
        }
        int available = 0;
        int ret = m_logproperty_ctl->HandleGetAvailableSize(&available);
        // Without a figure for the free space the limit cannot be checked, so the set stops with
        // that error.
        if (ret != 0) {
            return ret;
        }
        if (available < wanted) {
            UM_ERROR("%s: input value:%s exceed the avaiable space size:%d", __func__, value->c_str(), available);
            return -14;
        }
        // No blank is added here, unlike for the output type, so the command text itself has to
        // end with whatever separates it from the number.
        ret = Send(GetCPCmdString(key, rsp_type) + *value, rsp);
        if (ret != 0) {
            UM_ERROR("%s set error, ret is: %d\n", __func__, ret);
        }
        return ret;
    }
    int ret = Send(GetCPCmdString(key, rsp_type), rsp);
    if (ret != 0) {
        UM_ERROR("%s query error, ret is: %d\n", __func__, ret);
        return ret;
    }
    *value = ModemCmdRsp::SizeText(rsp);
    return 0;
}

// The true picks the modem keys and texts and also makes the shared code store the destination,
// which the AG-DSP log does not have.
int PelkModemPropertyCtl::HandleModemToPc(int key, std::string* params)
{
    UM_INFO("enter %s", __func__);
    return HandleLogToPc(key, true, params);
}

int PelkModemPropertyCtl::HandleDspToPc(int key, std::string* params)
{
    UM_INFO("enter %s", __func__);
    return HandleLogToPc(key, false, params);
}

// Asks for the state, then sends a command only if the route has to change. Once the arguments
// pass, the result is 0 even if the switch fails, and the sentence in *params tells the outcome. A
// null string, or a key of the other log, gives -1.
int PelkModemPropertyCtl::HandleLogToPc(int key, bool modem, std::string* params)
{
    int open_key = modem ? OPEN_MODEM_LOG_TO_PC : OPEN_AG_DSP_LOG_TO_PC;
    int close_key = modem ? CLOSE_MODEM_LOG_TO_PC : CLOSE_AG_DSP_LOG_TO_PC;
    if (params == nullptr || (key != open_key && key != close_key)) {
        UM_ERROR("invalid params");
        return -1;
    }
    const PcTexts& t = modem ? kModemPc : kDspPc;
    // The result of this query is ignored. If the daemon cannot be reached, the state stays empty,
    // none of the words below match and the command is still tried.
    std::string state;
    (void) Send(t.state_cmd, state);
    params->clear();
    // Tested before the key is looked at, because routing a log that is off would have no effect
    // to report.
    if (Has(state, "OFF")) {
        *params = t.closed;
        return 0;
    }
    std::string cmd;
    if (key == open_key) {
        if (Has(state, "USB")) {
            *params = t.opened;
            return 0;
        }
        cmd = t.usb_cmd;
    } else {
        // ON without a PC route means there is nothing to close. The modem destination is still
        // set to 0, so the next turn-on follows the state the daemon has now.
        if (Has(state, "ON")) {
            *params = t.was_closed;
            if (modem) {
                (void) EngIni::EngIni_Set(kModemDestKey, "0");
            }
            return 0;
        }
        cmd = t.storage_cmd;
    }
    std::string rsp;
    (void) Send(cmd, rsp);
    // The destination is stored only after an OK, so a failed switch leaves it as it was. "USB_LOG
    // 5MODE" contains USB and stores 1; "ENABLE_LOG 5MODE" stores 0.
    if (Has(rsp, "OK")) {
        *params = t.success;
        if (modem) {
            (void) EngIni::EngIni_Set(kModemDestKey, Has(cmd, "USB") ? "1" : "0");
        }
    } else {
        *params = t.failed;
    }
    return 0;
}
