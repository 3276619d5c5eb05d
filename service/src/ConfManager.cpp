#include "ConfManager.h"

#include <climits>

#include "DebugLog.h"

ConfManager::ConfManager() {}

ConfManager::~ConfManager() {}

int ConfManager::FindNumInString(std::string* str)
{
    DebugLog::Debug("ConfManager::FindNumInString str %s", str->c_str());
    if (str->empty()) {
        return -1;
    }
    long long num = 0;
    bool found = false;
    for (char c : *str) {
        if (c >= '0' && c <= '9') {
            found = true;
            if (num <= INT_MAX) {
                num = num * 10 + (c - '0');
            }
        } else if (found) {
            break;
        }
    }
    if (!found) {
        return -1;
    }
    return num > INT_MAX ? INT_MAX : static_cast<int>(num);
}
