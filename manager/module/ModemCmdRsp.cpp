/*
 * Reads meaning out of the modem daemons' text replies by searching for words anywhere in them.
 * The readers keep no state. Those for switches and types return zero or more for a known reply
 * and a negative number otherwise, which is how QueryModemState tells them apart.
 */
#include "ModemCmdRsp.h"

#include <climits>
#include <cstdlib>

#include "CmdResponse.h"

namespace {

bool Has(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

}  // namespace

int ModemCmdRsp::LogSwitchState(const std::string& rsp)
{
    if (Has(rsp, "ON")) {
        return 1;
    }
    if (Has(rsp, "OFF")) {
        return 0;
    }
    // A log routed to USB is running, so it counts as on.
    if (Has(rsp, "USB")) {
        return 1;
    }
    return -9;
}

int ModemCmdRsp::OverwriteState(const std::string& rsp)
{
    if (Has(rsp, "ENABLE")) {
        return 1;
    }
    if (Has(rsp, "DISABLE")) {
        return 0;
    }
    return -9;
}

// Counts the types from 0, one below the numbers used by the settings: "USB" gives 2 here and the
// caller makes it 3.
int ModemCmdRsp::AgdspOutputType(const std::string& rsp)
{
    if (Has(rsp, "OFF")) {
        return 0;
    }
    if (Has(rsp, "UART")) {
        return 1;
    }
    if (Has(rsp, "USB")) {
        return 2;
    }
    return -1;
}

std::string ModemCmdRsp::SizeText(const std::string& rsp)
{
    std::string text = rsp;
    return ExtraStringBehindSymbol(text, "OK ");
}

int ModemCmdRsp::ServiceSwitchState(const std::string& rsp)
{
    if (Has(rsp, "1")) {
        return 1;
    }
    if (Has(rsp, "0")) {
        return 0;
    }
    return -9;
}

int ModemCmdRsp::LogLevel(const std::string& rsp, int* level)
{
    if (level == nullptr) {
        return -7;
    }
    std::string text = rsp;
    ExtraStringBehindSymbol(text, "OK");
    // strtol, not atoi: the reply is outside input.
    long value = strtol(text.c_str(), nullptr, 10);
    // strtol gives 0 both for a real zero and for text without a number. Looking for the digit
    // separates them: "0" is level 0, empty text is -9.
    if (value == 0 && !Has(text, "0")) {
        return -9;
    }
    // Keeps the cast below in range where long is wider than int.
    if (value > INT_MAX) {
        value = INT_MAX;
    } else if (value < INT_MIN) {
        value = INT_MIN;
    }
    *level = static_cast<int>(value);
    return 0;
}
