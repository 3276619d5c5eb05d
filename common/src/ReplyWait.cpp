#include "ReplyWait.h"

#include <cctype>

#include "TextWords.h"

namespace {

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A setting: the first setting word decides, in the order the service looks
// for them.
double SettingWait(const std::string& text)
{
    if (Has(text, "default")) {
        return kRestartWaitSeconds;  // set default
    }
    // "set ap forward ...": the service looks for it before any other word
    // (a host may hold any of them), and every form restarts rsyslog.
    if (text.find("ap forward") != std::string::npos) {
        return kRestartWaitSeconds;
    }
    if (Has(text, "compress") || Has(text, "rotate")) {
        return kQuickWaitSeconds;
    }
    if (Has(text, "logmaxsize") || Has(text, "level") || Has(text, "path")) {
        return kRestartWaitSeconds;
    }
    if (Has(text, "key")) {
        return kQuickWaitSeconds;
    }
    return Has(text, "enable") || Has(text, "disable") ? kRestartWaitSeconds : kQuickWaitSeconds;
}

}  // namespace

double ReplyWaitSeconds(const std::string& command)
{
    std::string text;
    text.reserve(command.size());
    for (char c : command) {
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The service looks for "query", then "set", then "delete", anywhere.
    if (Has(text, "query")) {
        return kQuickWaitSeconds;
    }
    if (Has(text, "set")) {
        return SettingWait(text.substr(text.find("set")));
    }
    if (Has(text, "delete")) {
        return kLongWorkWaitSeconds;
    }
    if (Has(text, "package") && Has(text, "all")) {
        return kLongWorkWaitSeconds;
    }
    if (HasWord(text, "system")) {
        return kRestartWaitSeconds;
    }
    return kQuickWaitSeconds;
}
