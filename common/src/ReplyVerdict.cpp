#include "ReplyVerdict.h"

#include <cstring>

namespace {

const char* const kFailureEndings[] = {
    "fail",          "fail\n",         "cmd error\n",           " cmd format error",   "err cmdfail",
    "Type CP Unsupport", "Get runtime failed.", "not config current.log\n", "APLog Common OK",
};
const char kFailureStart[] = "open dir failed";

bool EndsWith(const std::string& text, const char* end)
{
    size_t n = strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

}  // namespace

bool IsRefusal(const std::string& reply)
{
    for (const char* end : kFailureEndings) {
        if (EndsWith(reply, end)) {
            return true;
        }
    }
    return reply.compare(0, strlen(kFailureStart), kFailureStart) == 0;
}
