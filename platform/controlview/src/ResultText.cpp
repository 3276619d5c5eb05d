/*
 * Turns a numeric result into a message, from an installed hook if there is one, otherwise from a
 * fixed table with the code appended.
 */
#include "ResultText.h"

#include <atomic>

namespace {

std::atomic<ResultTextHook> g_hook{nullptr};

struct CodeText {
    int code;
    const char* text;
};

// korvane-manager's result codes: its controllers, its reply parser and its
// transports to the service and the modem log daemons.
const CodeText kCodeTexts[] = {
    {-1, "the action failed"},
    {-2, "no command for this item"},
    {-3, "refused, or the path is not writable"},
    {-5, "the modem log daemon did not answer OK"},
    {-6, "the value must be a number of at least 1"},
    {-7, "no place for the answer"},
    {-9, "the answer is not a valid value"},
    {-11, "cannot connect to korvane-service"},
    {-12, "no answer from korvane-service"},
    {-13, "sending to korvane-service failed"},
    {-14, "larger than the available space"},
    {-15, "the copy failed"},
};

}  // namespace

std::string ControlViewResultText(int result)
{
    // Loaded once: a second read after the test could find the hook already reset to null.
    ResultTextHook hook = g_hook.load();
    if (hook != nullptr) {
        return hook(result);
    }
    // So -11 gives "cannot connect to korvane-service (-11)", and -4, which the table lacks, gives
    // "failed (-4)".
    const std::string code = " (" + std::to_string(result) + ")";
    for (const CodeText& c : kCodeTexts) {
        if (c.code == result) {
            return c.text + code;
        }
    }
    return "failed" + code;
}

// Replaces the earlier hook; nullptr brings the table back.
void ControlViewSetResultTextHook(ResultTextHook hook) { g_hook = hook; }
