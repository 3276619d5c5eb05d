#ifndef KORVANE_FORWARDMANAGER_H
#define KORVANE_FORWARDMANAGER_H

#include <string>

#include "ForwardRule.h"

// Forwarding of the board's log lines to a collector: the rule file of its
// own in the rule directory (korvane-forward.conf, never the factory or
// default rule file), the spool of its disk-assisted queue on the data
// partition, and the rsyslog restart that puts a change in force. Called by
// the AP handler: Set on the command thread, Query on whichever front-end
// thread took the query. Holds no state: the files are the state.
class ForwardManager {
public:
    // Whether a command's content is a forwarding command: "forward" alone
    // or followed by a blank. No other AP command's content starts so.
    static bool IsForwardContent(const std::string& content);

    // "forward tcp|relp HOST PORT [tls]" or "forward disable": appends the
    // reply ("success", or what was refused and "fail", no line feed).
    static void Set(const std::string& content, std::string* rsp);
    // Whether a forwarding rule is in place (one the service wrote or not):
    // lines leave the board.
    static bool IsOn();
    // Appends the reply of "query ap forward".
    static void Query(std::string* rsp);

    // The rule file and the spool directory.
    static std::string RulePath();
    static std::string SpoolDir();
    // rsyslog's report of the forwarding queue (impstats), in the run
    // directory.
    static std::string StatsPath();
    // The TLS files of the service ini, read once: the certificate
    // authority a TLS target is checked against ("Forward:CAFile", else the
    // system's bundle), and the board's own certificate and key
    // ("Forward:CertFile", "Forward:KeyFile"; "" when not set).
    static ForwardTlsFiles TlsFiles();
};

#endif
