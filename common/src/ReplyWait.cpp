#include "ReplyWait.h"

#include "CommandTable.h"

double ReplyWaitSeconds(const std::string& command)
{
    korvane::RoutedText routed;
    if (!korvane::RouteText(command, &routed)) {
        return kQuickWaitSeconds;  // a format error, answered at once
    }
    const korvane::CommandRow* row = korvane::FindRowIn(routed.type, routed.target, routed.content);
    if (row != nullptr) {
        return row->wait_seconds;
    }
    // A setting of a log the table has no row for ("set wcn level 3") is
    // refused, and rsyslog restarted all the same when its setting word
    // says so: it waits as the AP setting of that word.
    if (routed.type == korvane::CommandType::kSet &&
        (routed.target == korvane::CommandTarget::kAp || routed.target == korvane::CommandTarget::kWcn)) {
        const char* setting = korvane::FirstHeld(routed.content, korvane::SettingWords());
        for (const korvane::CommandRow& r : korvane::CommandRows()) {
            if (setting != nullptr && r.type == korvane::CommandType::kSet &&
                r.target == korvane::CommandTarget::kAp && r.setting == setting) {
                return r.wait_seconds;
            }
        }
    }
    return kQuickWaitSeconds;  // an error reply, or none at all
}
