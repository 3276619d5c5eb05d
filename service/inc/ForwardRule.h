#ifndef KORVANE_FORWARDRULE_H
#define KORVANE_FORWARDRULE_H

#include <string>

// Where a board forwards its log lines: a collector reached over TCP
// (rsyslog's omfwd) or RELP (omrelp), optionally with TLS (the gtls driver).
struct ForwardTarget {
    std::string protocol;  // "tcp" or "relp"
    std::string host;      // taken by HostRefusal
    std::string port;      // taken by PortRefusal, as written
    bool tls = false;
    // "reliable": a queue on disk for every line, so that a crash of
    // rsyslogd loses none of them (see ForwardRule::Render).
    bool reliable = false;
};

// rsyslog's own figures of the forwarding queue and action, as its impstats
// module reports them.
struct ForwardQueueStats {
    bool known = false;               // a report of the queue was found
    unsigned long long size = 0;      // lines in the queue now (memory and disk)
    unsigned long long enqueued = 0;  // lines taken since rsyslogd started
    unsigned long long discarded = 0; // lines dropped: queue full, or not written
    // Of a disk-assisted queue, its part on disk: the lines it took and the
    // lines it holds. rsyslog counts no loss when a queue file cannot be
    // written; while the spool's partition is full, what it took and does
    // not hold is what it lost.
    unsigned long long disk_enqueued = 0;
    unsigned long long disk_size = 0;
};

// The files TLS forwarding takes from the service ini: the certificate
// authority the collector's certificate is checked against, and the board's
// own certificate and key (RELP over TLS needs them: librelp checks the
// collector's certificate only when it has one of its own to show). Empty
// cert and key: none.
struct ForwardTlsFiles {
    std::string ca;
    std::string cert;
    std::string key;
};

// The text of the forwarding rule file and of the forwarding commands,
// without any I/O: the words of a command become a target, a target becomes
// the bytes of the rule file, the rule file's bytes become the target again,
// and a target becomes the reply of "query ap forward". ForwardManager does
// the reading, writing and restarting around it. Pure; any thread.
class ForwardRule {
public:
    // What the words behind "forward" ask for.
    enum class Setting {
        kOn,        // "tcp|relp HOST PORT [tls] [reliable]"
        kOff,       // "disable"
        kBadForm,   // anything else
        kBadHost,   // the host is refused by the gate
        kBadPort,   // the port is refused by the gate
    };
    // Reads the content of a forwarding command ("forward tcp h 514 tls").
    // Words are split at blanks only, so that a line feed or a tab inside a
    // value reaches the gate as part of it. For kOn *target is set; for
    // kBadHost and kBadPort *reason is the gate's reason. Left untouched
    // otherwise.
    static Setting ReadSetting(const std::string& content, ForwardTarget* target, const char** reason);

    // The rule file for `target`: an action queue in `spool_dir` (bounded,
    // saved at shutdown, its place on disk recorded after every line, retried
    // for ever; on disk for every line when `target.reliable`), every line in
    // a format that carries the board's host name, and for TLS the files of
    // `tls` (over RELP the board's certificate and key when given). rsyslog
    // reports the queue's counters every second into `stats_file` (impstats,
    // the file started again at 64 KiB), and its own messages are held to a
    // rate. Every value in it has passed its gate (the caller checks
    // `spool_dir`, `stats_file` and the files).
    static std::string Render(const ForwardTarget& target, const std::string& spool_dir, const ForwardTlsFiles& tls,
                              const std::string& stats_file);

    // The target a rule file written by Render names: 0, or -1 when `bytes`
    // holds no such rule (a file written by hand, or damaged); *target is
    // untouched then.
    static int ReadBack(const std::string& bytes, ForwardTarget* target);

    // The name of the target's queue files in the spool directory. One name
    // per target, so that lines queued for one collector never go to
    // another after a change of target.
    static std::string QueueName(const ForwardTarget& target);

    // The last report of the forwarding queue in the text of the stats file
    // (`known` false when it holds none).
    static ForwardQueueStats ReadStats(const std::string& bytes);

    // The reply of "query ap forward": "Forward:disable\n" for no target,
    // else the target and rsyslog's figures of its queue: "Queue:full" when
    // `spool_full` (the spool's partition has no room) and lines wait or were
    // lost, the lost ones counted with the discarded; "Queue:unknown" without
    // figures; else the lines queued.
    static std::string QueryReply(const ForwardTarget* target, const ForwardQueueStats& stats, bool spool_full);

    // Why the name of a TLS file (certificate authority, certificate, key)
    // is refused (it goes between quotes into the rule, like the host), or
    // null.
    static const char* TlsFileRefusal(const std::string& path);
};

#endif
