#include "PathGate.h"

#include <cstdio>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsLogDirChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
           c == '+' || c == '@';
}

// Whether a component between two slashes is empty, "." or "..". The empty
// component after a trailing "/" is the usual way to write a directory.
const char* ComponentRefusal(const std::string& path)
{
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (part.empty()) {
            return "empty component";
        }
        if (part == "." || part == "..") {
            return "\".\" or \"..\" component";
        }
        start = end + 1;
    }
    return nullptr;
}

}  // namespace

const char* PathRefusal(const std::string& path, PathUse use)
{
    if (path.empty() || path[0] != '/') {
        return "not absolute";
    }
    if (use == PathUse::kCopyDestination) {
        for (unsigned char c : path) {
            if (IsControl(c)) {
                return "control character";
            }
        }
        return nullptr;
    }
    if (path.find_first_not_of('/') == std::string::npos) {
        return "the root directory";
    }
    for (char c : path) {
        if (!IsLogDirChar(c)) {
            return "character other than a-z 0-9 / . _ - + @";
        }
    }
    return ComponentRefusal(path);
}

std::string PrintablePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
