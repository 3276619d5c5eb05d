#ifndef KORVANE_PATHGATE_H
#define KORVANE_PATHGATE_H

#include <string>
#include <sys/stat.h>

#include "SafeDir.h"

// The one check every directory a command names passes before any file is
// touched. A log or WCN directory is written into rsyslog rule files and
// logrotate entries, where a blank splits a target, a line feed starts a
// directive of its own (logrotate runs scripts as root), a comma splits an
// $outchannel field and "*?[{" make logrotate glob; so only a plain absolute
// name of lower-case letters, digits and "/._-+@", without empty, "." or ".."
// components, and not "/" itself, is taken. A copy destination only ever
// reaches the copy as one quoted word, so any absolute name without control
// characters is taken.
enum class PathUse {
    kLogDirectory,
    kCopyDestination,
};

// Why `path` is refused for `use`, or null when its name is acceptable. Looks
// at the name only; whether it is an existing, writable directory is the
// caller's check.
const char* PathRefusal(const std::string& path, PathUse use);

// Who may control a log or WCN directory. rsyslogd and logrotate write into
// it by name, and the deletes and the package remove and read what it holds:
// whoever can rename it, or any directory above it, can point all of that at
// a directory of their choice. So each directory on the way, "/" and the
// directory itself included, must be owned by root or the service's own
// uid, and not writable by group or others unless it is sticky (like /tmp:
// there only an entry's owner may move it). Why `dir` (`st` its status)
// fails, as "writable by uid 1000 (/tmp/pub)", "writable by group 100
// (...)" or "writable by others (...)", or "" when it passes. For
// SafeDir::Open.
std::string ControlRefusal(const std::string& dir, const struct stat& st);

// Opens the log or WCN directory `path` from "/" without following a link,
// through directories that pass ControlRefusal; SafeDir::Open's result, and
// `*dir` tells why it failed.
int OpenLogDirectory(const std::string& path, SafeDir* dir);

// The host/port form of the same gate, for a forwarding target: the host
// and the port are written into a rsyslog rule between quotes, where a quote,
// a blank, a line feed or a ")" could end the value and add parameters or
// whole statements of their own. So a host is taken only as a DNS name
// (a-z 0-9 . -, labels of 1 to 63 characters that neither start nor end with
// "-", at most 253 characters), an IPv4 address in dotted form or an IPv6
// address in hex-and-colon form; a port only as a decimal number from 1 to
// 65535. Each returns why the value is refused, or null when it is taken.
const char* HostRefusal(const std::string& host);
const char* PortRefusal(const std::string& port);

// `path` with every byte outside printable ASCII written as "\xNN", for a
// diagnostic line that must stay one line.
std::string PrintablePath(const std::string& path);

#endif
