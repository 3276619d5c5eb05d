/*
 * Wraps a string in single quotes for a shell: it's becomes 'it'\''s'.
 */
#include "ShellQuote.h"

std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}
