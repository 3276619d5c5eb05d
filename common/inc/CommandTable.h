#ifndef KORVANE_COMMANDTABLE_H
#define KORVANE_COMMANDTABLE_H

// The command language of korvane-service, one row per command. The service
// routes a command text by these rows, and every client reads them: the
// wait korvanectl, korvane-dbus and the manager give a reply, korvanectl's
// word check, the bash completion's test and the manager's command map.
//
// How a text is routed (the board's interface: the manager and scripts on
// the boards send these texts as they are):
// 1. the text is lower-cased;
// 2. the type is the first of TypeWords() found anywhere in it; the text
//    becomes what follows that word and the one character behind it;
// 3. the target is the first of TargetWords() found in what is left, cut
//    the same way; what is left then is the content;
// 4. among the rows of that type and target, in the order below, the first
//    whose word the content holds (as the row's match says) and whose
//    `also` word it holds too, is the command. A row that `settles` ends the
//    search when its word is there and its `also` word is not.
// A setting of an AP or WCN log names its log anywhere in the content, the
// first of ApSetLogWords() / WcnSetLogWords() found; none: the system,
// kernel and user logs (AP) or the WCN log itself (WCN).

#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

// What a command does to the board, for a client's wait, a queue and an
// audit: a query changes nothing; a changing command rewrites files or
// restarts rsyslog; a long one runs as long as the log files take.
enum class CommandKind {
    kQuery,
    kChanging,
    kLong
};

// The first routing step. kNone: no type word; the system commands.
enum class CommandType {
    kQuery,
    kSet,
    kDelete,
    kNone
};
// The second routing step. kNone: no target word; the system-wide handler.
enum class CommandTarget {
    kAp,
    kCp,
    kWcn,
    kNone
};

// How a row's word is looked for in the content.
enum class WordMatch {
    kAnywhere,   // anywhere, inside a path or a key too
    kWhole,      // the whole content is the word
    kFirstWord,  // the content is the word, or starts with it and a blank
    kAsWord,     // a word of its own anywhere ("system", not "systemd")
    kAny,        // no word: every content
};

// The number or argument a command takes.
enum class NumberRule {
    kNone,           // nothing
    kSwitch,         // "enable" or "disable" (compress)
    kCountOrSwitch,  // a count of at least 1, "enable" (10), "disable" or nothing (off)
    kSizeMiB,        // 1 to 2047 MiB
    kLevel,          // 0 to 7
    kPath,           // a directory behind "path"
    kKey,            // sixteen letters or digits behind "key"
    kForward,        // "disable", or a protocol, a host and a port
};

// Every command the table knows, one per row.
enum class CommandId {
    kQueryApForward,
    kQueryApKernlog,
    kQueryApUbootlog,
    kQueryApSyslog,
    kQueryApLastlog,
    kQueryApUserlog,
    kQueryApCurrentlog,
    kQueryApControl,
    kQueryApLogdir,
    kQueryApGcry,
    kQueryApPriorities,
    kQueryWcnStatus,
    kQueryWcnLogdir,
    kQuerySystem,
    kQueryUsedspace,
    kQueryVersion,
    kQueryRuntime,
    kQueryCopylog,
    kQueryRsyslog,
    kQueryAudit,
    kSetApForward,
    kSetApCompress,
    kSetApRotate,
    kSetApLogmaxsize,
    kSetApLevel,
    kSetApPath,
    kSetApKey,
    kSetApEnable,
    kSetApDisable,
    kSetWcnCompress,
    kSetWcnRotate,
    kSetWcnLogmaxsize,
    kSetWcnPath,
    kSetWcnEnable,
    kSetWcnDisable,
    kSetDefault,
    kDeleteAll,
    kDeleteAp,
    kRestartSystem,
    kStartSystem,
    kStopSystem,
    kPackageAll,
    kCopylogPath,
};

struct CommandRow {
    CommandId id;
    // The command as docs/commands.md writes it ("set ap LOG rotate N").
    const char* form;
    CommandType type;
    CommandTarget target;
    // The word that picks this row among those of its type and target, and
    // how it is looked for; nullptr with WordMatch::kAny.
    const char* word;
    WordMatch match;
    // A second word the content must hold too, anywhere; nullptr: none.
    const char* also;
    // With `word` there and `also` not, no later row is tried.
    bool settles;
    // A setting's word (the same as `word` for a setting); nullptr: none.
    const char* setting;
    NumberRule number;
    CommandKind kind;
    // How long a client waits for the reply, in seconds.
    double wait_seconds;
    // Whether rsyslog is restarted after the change.
    bool restarts;
    // Whether the verdict ("success", "fail") ends in a line feed.
    bool line_feed;
    // The korvane-manager function that sends the command, and the menu
    // item it sends it for; nullptr: the manager never sends it.
    const char* manager_method;
    const char* manager_item;
};

// Every row, in routing order.
const std::vector<CommandRow>& CommandRows();

// The row the service routes `text` to (a whole command, any case,
// "korvanectl" in front or not), routed as the service routes it; nullptr
// when it routes to no command (an error reply, "Type CP Unsupport", an
// empty reply).
const CommandRow* FindCommandRow(const std::string& text);

// A text cut as the service cuts it: its type, its target and the content
// left (lower-cased). False when a type or target word ends the text (the
// service answers " cmd format error").
struct RoutedText {
    CommandType type = CommandType::kNone;
    CommandTarget target = CommandTarget::kNone;
    std::string content;
};
bool RouteText(const std::string& text, RoutedText* routed);

// The row of `id`.
const CommandRow& RowOf(CommandId id);

// The row among those of `type` and `target` that `content` (lower-cased,
// cut as the service cuts it) picks; nullptr: none.
const CommandRow* FindRowIn(CommandType type, CommandTarget target, const std::string& content);

// The routing words, each list in the order the service looks for them.
const std::vector<const char*>& TypeWords();       // query, set, delete
const std::vector<const char*>& TargetWords();     // ap, cp, wcn
const std::vector<const char*>& ApSetLogWords();   // the log an AP setting names
const std::vector<const char*>& WcnSetLogWords();  // the log a WCN setting names
// The setting words, in the order a setting of an AP or WCN log looks for
// them (after a forwarding rule): the words of the AP setting rows.
const std::vector<const char*>& SettingWords();
// The word of the first row of `type` and `target` whose word `content`
// holds, whether that row is taken or not ("system" without an action
// word); nullptr: none.
const char* FindWordIn(CommandType type, CommandTarget target, const std::string& content);
// The words of the rows of `type` and `target` that are looked for in the
// content (kAnywhere, kWhole, kAsWord), in row order, each once.
std::vector<const char*> RowWords(CommandType type, CommandTarget target);
// The `also` words of the rows of `type` and `target` whose word is `word`.
std::vector<const char*> AlsoWords(CommandType type, CommandTarget target, const char* word);
// Every word the service routes by, each once.
std::vector<const char*> AllRoutingWords();

// The first word of `words` that `text` holds as the service matches it
// ("system" as a word of its own, every other anywhere); nullptr: none.
const char* FirstHeld(const std::string& text, const std::vector<const char*>& words);

}  // namespace korvane

#endif
