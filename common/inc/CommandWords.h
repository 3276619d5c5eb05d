#ifndef KORVANE_COMMANDWORDS_H
#define KORVANE_COMMANDWORDS_H

// The words korvane-service routes a command text by. They are the board's
// interface: the manager, scripts and engineers send them as they are. The
// order in which the service looks for them, and which command each one
// picks, is the command table's (CommandTable.h): the service lower-cases a
// text and finds a word anywhere in it, a path or a key included; the first
// word of a list that is there wins, wherever it stands. The service's
// parser and handlers, korvanectl's word check and the bash completion's
// test all read the table: a routing word used anywhere else would let a
// path that holds it reroute a command unseen.

#include <string>

namespace CommandWords {

// The command type, then the target: every command text goes through both.
inline constexpr char kQuery[] = "query";
inline constexpr char kSet[] = "set";
inline constexpr char kDelete[] = "delete";
inline constexpr char kAp[] = "ap";
inline constexpr char kCp[] = "cp";
inline constexpr char kWcn[] = "wcn";

// A text of neither type nor target: a system command.
inline constexpr char kSystem[] = "system";  // a word of its own: "restart systemd" is none
inline constexpr char kRestart[] = "restart";
inline constexpr char kStart[] = "start";
inline constexpr char kStop[] = "stop";
inline constexpr char kPackage[] = "package";
inline constexpr char kAll[] = "all";
inline constexpr char kCopylog[] = "copylog";
inline constexpr char kPath[] = "path";
// Queries and a setting of their own: the whole content is the word.
inline constexpr char kUsedspace[] = "usedspace";
inline constexpr char kVersion[] = "version";
inline constexpr char kRuntime[] = "runtime";
inline constexpr char kRsyslog[] = "rsyslog";
inline constexpr char kAudit[] = "audit";
inline constexpr char kDefault[] = "default";

// What a setting changes (AP and WCN).
inline constexpr char kCompress[] = "compress";
inline constexpr char kRotate[] = "rotate";
inline constexpr char kLogmaxsize[] = "logmaxsize";
inline constexpr char kLevel[] = "level";
inline constexpr char kKey[] = "key";
inline constexpr char kEnable[] = "enable";
inline constexpr char kDisable[] = "disable";

// What an AP command is about.
inline constexpr char kForward[] = "forward";  // only as the content's first word
inline constexpr char kKernlog[] = "kernlog";
inline constexpr char kUbootlog[] = "ubootlog";
inline constexpr char kSyslog[] = "syslog";
inline constexpr char kLastlog[] = "lastlog";
inline constexpr char kUserlog[] = "userlog";
inline constexpr char kCurrentlog[] = "currentlog";
inline constexpr char kControl[] = "control";
inline constexpr char kLogdir[] = "logdir";
inline constexpr char kGcry[] = "gcry";
// Holds no other routing word, and no other word holds it.
inline constexpr char kPriorities[] = "priorities";
// What a WCN query is about.
inline constexpr char kStatus[] = "status";

// Whether `text` holds `word` as the service matches it: anywhere, and
// "system" only as a word of its own.
bool Holds(const std::string& text, const char* word);

// An argument that would send its command elsewhere. The argument is what
// follows the first "path" or "key" in the text, whichever comes first.
struct Reroute {
    const char* word = nullptr;      // the routing word the argument holds; nullptr: none
    const char* argument = nullptr;  // kPath or kKey
    bool system = false;             // the words before it make a system command
};

// Judges `text` (a whole command, lower-cased): an argument reroutes it when
// one of the lists the words before the argument go through picks another
// word once the argument is there. The lists are those the service uses for
// that kind of command; a forwarding rule is judged by its own parser.
Reroute FindReroute(const std::string& text);

}  // namespace CommandWords

#endif
