#include "PathGate.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Takes an unsigned char so that bytes from 0x80 up do not turn negative and count as below 0x20.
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
    // Starts after the leading slash. In /var//log the second part is empty and refused; in
    // /var/log/ start reaches 9, the size, and the loop ends before an empty part is seen.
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
    // A copy destination needs only to be absolute and free of control characters; the alphabet
    // and component rules below are for other uses.
    if (use == PathUse::kCopyDestination) {
        for (unsigned char c : path) {
            if (IsControl(c)) {
                return "control character";
            }
        }
        return nullptr;
    }
    // ComponentRefusal would accept a lone slash, since its loop never runs for it.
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

std::string ControlRefusal(const std::string& dir, const struct stat& st)
{
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return "writable by uid " + std::to_string(st.st_uid) + " (" + dir + ")";
    }
    if ((st.st_mode & S_ISVTX) != 0) {
        return "";
    }
    if ((st.st_mode & S_IWGRP) != 0) {
        return "writable by group " + std::to_string(st.st_gid) + " (" + dir + ")";
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        return "writable by others (" + dir + ")";
    }
    return "";
}

int OpenLogDirectory(const std::string& path, SafeDir* dir)
{
    return dir->Open(path, ControlRefusal);
}

namespace {

const size_t kMaxHostLength = 253;
const size_t kMaxLabelLength = 63;
const unsigned long kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Why a DNS name is refused, or null. Every character is one of a-z 0-9 . -
// by now.
const char* LabelRefusal(const std::string& host)
{
    size_t start = 0;
    for (;;) {
        size_t end = host.find('.', start);
        if (end == std::string::npos) {
            end = host.size();
        }
        size_t len = end - start;
        // A trailing dot is refused too: for "a.b." the last round starts at 4, the size, and
        // finds length 0. Past this test host[end - 1] lies within the label.
        if (len == 0) {
            return "empty label";
        }
        if (len > kMaxLabelLength) {
            return "label longer than 63 characters";
        }
        if (host[start] == '-' || host[end - 1] == '-') {
            return "label starting or ending with \"-\"";
        }
        if (end == host.size()) {
            return nullptr;
        }
        start = end + 1;
    }
}

}  // namespace

const char* HostRefusal(const std::string& host)
{
    if (host.empty()) {
        return "empty host";
    }
    if (host.size() > kMaxHostLength) {
        return "longer than 253 characters";
    }
    bool digits_dots = true;
    bool ipv6_chars = true;
    bool name_chars = true;
    for (char c : host) {
        digits_dots = digits_dots && (IsDigit(c) || c == '.');
        ipv6_chars = ipv6_chars && (IsHex(c) || c == ':' || c == '.');
        name_chars = name_chars && ((c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' || c == '-');
    }
    // inet_pton takes exactly the dotted quad and the colon forms, nothing a
    // resolver would read otherwise (no octal, no short forms, no scope).
    unsigned char addr[sizeof(struct in6_addr)];
    // Goes first because digits and dots also form valid labels: 10.1 would pass as a name, but
    // here it must be a full IPv4 address.
    if (digits_dots) {
        return inet_pton(AF_INET, host.c_str(), addr) == 1 ? nullptr : "not an IPv4 address";
    }
    if (host.find(':') != std::string::npos) {
        if (!ipv6_chars) {
            return "character other than a-z 0-9 . - :";
        }
        return inet_pton(AF_INET6, host.c_str(), addr) == 1 ? nullptr : "not an IPv6 address";
    }
    if (!name_chars) {
        return "character other than a-z 0-9 . - :";
    }
    return LabelRefusal(host);
}

const char* PortRefusal(const std::string& port)
{
    if (port.empty()) {
        return "empty port";
    }
    for (char c : port) {
        if (!IsDigit(c)) {
            return "not a decimal number";
        }
    }
    // Leading zeros aside, five digits at most: the value cannot overflow.
    size_t first = port.find_first_not_of('0');
    // 00080 leaves two digits and gives 80; 0 has no digit left and is refused; 65536 passes here
    // and fails the last test.
    if (first == std::string::npos || port.size() - first > 5) {
        return "outside 1 to 65535";
    }
    unsigned long value = 0;
    for (size_t i = first; i < port.size(); ++i) {
        value = value * 10 + static_cast<unsigned long>(port[i] - '0');
    }
    return value > kMaxPort ? "outside 1 to 65535" : nullptr;
}

std::string PrintablePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        // The backslash is escaped as well, so that an escape in the output cannot be confused
        // with the same characters in the path.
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
