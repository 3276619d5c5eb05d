/*
 * Finds a whole word in a text, or reads the first run of digits in it as an int.
 */
#include "TextWords.h"

#include <climits>

namespace {

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool HasWord(const std::string& text, const std::string& word)
{
    // "eth1" in "eth10 eth1" fails at 0, where '0' follows, and matches at 6.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        if ((at == 0 || !IsWordChar(text[at - 1])) && (end == text.size() || !IsWordChar(text[end]))) {
            return true;
        }
    }
    return false;
}

// A minus sign is skipped, so "-5" gives 5; -1 means no digit.
int FirstNumber(const std::string& text)
{
    long long num = 0;
    bool found = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            found = true;
            // Growth stops once past INT_MAX, so num cannot overflow however long the run.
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
