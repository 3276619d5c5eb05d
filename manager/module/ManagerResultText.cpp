#include "ManagerResultText.h"

namespace {

struct Reason {
    int code;
    const char* text;
};

const Reason kReasons[] = {
    {-1, "the action failed (-1)"},
    {-2, "no command for this item (-2)"},
    {-3, "refused, or the path is not writable (-3)"},
    {-5, "the modem log daemon did not answer OK (-5)"},
    {-6, "the value must be a number of at least 1 (-6)"},
    {-7, "no place for the answer (-7)"},
    {-9, "the answer is not a valid value (-9)"},
    {-11, "cannot connect to korvane-service (-11)"},
    {-12, "no answer from korvane-service (-12)"},
    {-13, "sending to korvane-service failed (-13)"},
    {-14, "larger than the available space (-14)"},
};

}  // namespace

std::string ManagerResultText(int result)
{
    for (const Reason& r : kReasons) {
        if (r.code == result) {
            return r.text;
        }
    }
    return "failed (" + std::to_string(result) + ")";
}
