#include "CommandTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CommandWords.h"
#include "ReplyWait.h"
#include "TextWords.h"

namespace korvane {

namespace {

using namespace CommandWords;

using K = CommandKind;
using M = WordMatch;
using N = NumberRule;
using T = CommandType;
using G = CommandTarget;

constexpr double kQuickWait = kQuickWaitSeconds;
constexpr double kRestartWait = kRestartWaitSeconds;
constexpr double kLongWait = kLongWorkWaitSeconds;

// The manager's entry points (LogPropertyCtl) and its menu items (CMD_KEY).
const char kQueryString[] = "LogPropertyCtl::HandleCommonQueryCmdRspString";
const char kQueryInt[] = "LogPropertyCtl::HandleCommonQueryCmdRspInt";
const char kSetSwitch[] = "LogPropertyCtl::HandleCommonSetCmd";
const char kSetSize[] = "LogPropertyCtl::HandleFileMaxsizeSetCmd";
const char kSetCount[] = "LogPropertyCtl::HandleCommonSizeSetCmd";
const char kSetLevel[] = "LogPropertyCtl::HandleLogLevelCmd";
const char kSetPath[] = "LogPropertyCtl::HandleLogPathSetCmd";
const char kOther[] = "LogPropertyCtl::HandleCommonOtherCmd";
const char kSystemSwitch[] = "LogPropertyCtl::HandleSetSystemStatus";

// The rows. Within one type and target the order is the routing order: the
// first row whose word the content holds wins, wherever the word stands, so
// a word inside another ("start" in "restart") comes after it.
const std::vector<CommandRow>& Rows()
{
    static const std::vector<CommandRow> rows = {
        // id, form, type, target, word, match, also, settles, setting, number, kind, wait, restarts, line feed,
        // manager method, manager item
        {CommandId::kQueryApForward, "query ap forward", T::kQuery, G::kAp, kForward, M::kFirstWord, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryApKernlog, "query ap kernlog", T::kQuery, G::kAp, kKernlog, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_KERNLOG_STATUES"},
        {CommandId::kQueryApUbootlog, "query ap ubootlog", T::kQuery, G::kAp, kUbootlog, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryApSyslog, "query ap syslog", T::kQuery, G::kAp, kSyslog, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_SYSLOG_STATUES"},
        {CommandId::kQueryApLastlog, "query ap lastlog", T::kQuery, G::kAp, kLastlog, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_LASTLOG_STATUES"},
        {CommandId::kQueryApUserlog, "query ap userlog", T::kQuery, G::kAp, kUserlog, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_USERLOG_STATUES"},
        {CommandId::kQueryApCurrentlog, "query ap currentlog", T::kQuery, G::kAp, kCurrentlog, M::kAnywhere, nullptr,
         false, nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_CURRENTLOG_STATUES"},
        {CommandId::kQueryApControl, "query ap control", T::kQuery, G::kAp, kControl, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryApLogdir, "query ap logdir", T::kQuery, G::kAp, kLogdir, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "AP_LOG_PATH"},
        {CommandId::kQueryApGcry, "query ap gcry", T::kQuery, G::kAp, kGcry, M::kAnywhere, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, kQueryInt, "AP_ENCRY_STATUES"},
        {CommandId::kQueryApPriorities, "query ap priorities", T::kQuery, G::kAp, kPriorities, M::kAnywhere, nullptr,
         false, nullptr, N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryWcnStatus, "query wcn status", T::kQuery, G::kWcn, kStatus, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryInt, "WCN_LOG_STATUES"},
        {CommandId::kQueryWcnLogdir, "query wcn logdir", T::kQuery, G::kWcn, kLogdir, M::kAnywhere, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryInt, "WCN_LOG_FOLDER_MAXSIZE"},
        {CommandId::kQuerySystem, "query system", T::kQuery, G::kNone, kSystem, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, kQueryInt, "SYSTEM_STATUES"},
        {CommandId::kQueryUsedspace, "query usedspace", T::kQuery, G::kNone, kUsedspace, M::kWhole, nullptr, false,
         nullptr, N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "LOG_USEDSPACE"},
        {CommandId::kQueryVersion, "query version", T::kQuery, G::kNone, kVersion, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "LOG_VERSION"},
        {CommandId::kQueryRuntime, "query runtime", T::kQuery, G::kNone, kRuntime, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, kQueryString, "LOG_RUNTIME"},
        {CommandId::kQueryCopylog, "query copylog", T::kQuery, G::kNone, kCopylog, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryRsyslog, "query rsyslog", T::kQuery, G::kNone, kRsyslog, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},
        {CommandId::kQueryAudit, "query audit", T::kQuery, G::kNone, kAudit, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kQuery, kQuickWait, false, true, nullptr, nullptr},

        // A forwarding rule names a host, which may hold any other word: looked
        // for first. The setting words then, the log (ApSetLogWords) after.
        {CommandId::kSetApForward, "set ap forward", T::kSet, G::kAp, kForward, M::kFirstWord, nullptr, false, nullptr,
         N::kForward, K::kChanging, kRestartWait, true, false, nullptr, nullptr},
        {CommandId::kSetApCompress, "set ap LOG compress enable|disable", T::kSet, G::kAp, kCompress, M::kAnywhere,
         nullptr, false, kCompress, N::kSwitch, K::kChanging, kQuickWait, false, false, kSetSwitch,
         "AP_KERNLOG_COMPRESS_STATUES"},
        {CommandId::kSetApRotate, "set ap LOG rotate N|enable|disable", T::kSet, G::kAp, kRotate, M::kAnywhere, nullptr,
         false, kRotate, N::kCountOrSwitch, K::kChanging, kQuickWait, false, false, kSetCount, "AP_KERNLOG_ROTATE_COUNT"},
        {CommandId::kSetApLogmaxsize, "set ap LOG logmaxsize N", T::kSet, G::kAp, kLogmaxsize, M::kAnywhere, nullptr,
         false, kLogmaxsize, N::kSizeMiB, K::kChanging, kRestartWait, true, false, kSetSize, "AP_KERNLOG_FILE_MAXSIZE"},
        {CommandId::kSetApLevel, "set ap LOG level N", T::kSet, G::kAp, kLevel, M::kAnywhere, nullptr, false, kLevel,
         N::kLevel, K::kChanging, kRestartWait, true, false, kSetLevel, "AP_KERNLOG_LEVEL"},
        {CommandId::kSetApPath, "set ap logdir path DIR", T::kSet, G::kAp, kPath, M::kAnywhere, nullptr, false, kPath,
         N::kPath, K::kChanging, kRestartWait, true, false, kSetPath, "AP_LOG_PATH"},
        {CommandId::kSetApKey, "set ap gcry key KEY", T::kSet, G::kAp, kKey, M::kAnywhere, nullptr, false, kKey,
         N::kKey, K::kChanging, kQuickWait, false, false, nullptr, nullptr},
        {CommandId::kSetApEnable, "set ap LOG enable", T::kSet, G::kAp, kEnable, M::kAnywhere, nullptr, false, kEnable,
         N::kNone, K::kChanging, kRestartWait, true, false, kSetSwitch, "AP_KERNLOG_STATUES"},
        {CommandId::kSetApDisable, "set ap LOG disable", T::kSet, G::kAp, kDisable, M::kAnywhere, nullptr, false,
         kDisable, N::kNone, K::kChanging, kRestartWait, true, false, kSetSwitch, "AP_KERNLOG_STATUES"},
        // A WCN setting takes the same words in the same order; it has no level
        // and no key.
        {CommandId::kSetWcnCompress, "set wcn [logdir] compress enable|disable", T::kSet, G::kWcn, kCompress,
         M::kAnywhere, nullptr, false, kCompress, N::kSwitch, K::kChanging, kQuickWait, false, false, kSetSwitch,
         "WCN_LOG_COMPRESS_STATUES"},
        {CommandId::kSetWcnRotate, "set wcn [logdir] rotate N|enable|disable", T::kSet, G::kWcn, kRotate, M::kAnywhere,
         nullptr, false, kRotate, N::kCountOrSwitch, K::kChanging, kQuickWait, false, false, kSetCount,
         "WCN_LOG_ROTATE_COUNT"},
        {CommandId::kSetWcnLogmaxsize, "set wcn [logdir] logmaxsize N", T::kSet, G::kWcn, kLogmaxsize, M::kAnywhere,
         nullptr, false, kLogmaxsize, N::kSizeMiB, K::kChanging, kRestartWait, true, false, kSetSize,
         "WCN_LOG_FILE_MAXSIZE"},
        {CommandId::kSetWcnPath, "set wcn logdir path DIR", T::kSet, G::kWcn, kPath, M::kAnywhere, nullptr, false,
         kPath, N::kPath, K::kChanging, kRestartWait, true, false, nullptr, nullptr},
        {CommandId::kSetWcnEnable, "set wcn enable", T::kSet, G::kWcn, kEnable, M::kAnywhere, nullptr, false, kEnable,
         N::kNone, K::kChanging, kRestartWait, true, false, kSetSwitch, "WCN_LOG_STATUES"},
        {CommandId::kSetWcnDisable, "set wcn disable", T::kSet, G::kWcn, kDisable, M::kAnywhere, nullptr, false,
         kDisable, N::kNone, K::kChanging, kRestartWait, true, false, kSetSwitch, "WCN_LOG_STATUES"},
        {CommandId::kSetDefault, "set default", T::kSet, G::kNone, kDefault, M::kWhole, nullptr, false, nullptr,
         N::kNone, K::kChanging, kRestartWait, true, true, kOther, "RESTORE_DEFAULTS"},

        {CommandId::kDeleteAll, "delete all", T::kDelete, G::kNone, kAll, M::kAnywhere, nullptr, false, nullptr,
         N::kNone, K::kLong, kLongWait, true, false, kOther, "ALL_LOG_DELETE"},
        // Whatever the content names, every AP log file goes.
        {CommandId::kDeleteAp, "delete ap all", T::kDelete, G::kAp, nullptr, M::kAny, nullptr, false, nullptr,
         N::kNone, K::kLong, kLongWait, true, false, kOther, "AP_LOG_DELETE"},

        // "system" decides alone: without an action word the command fails.
        // "restart" before "start", which is inside it.
        {CommandId::kRestartSystem, "restart system", T::kNone, G::kNone, kSystem, M::kAsWord, kRestart, true, nullptr,
         N::kNone, K::kChanging, kRestartWait, true, true, kOther, "SYSTEM_RESTART"},
        {CommandId::kStartSystem, "start system", T::kNone, G::kNone, kSystem, M::kAsWord, kStart, true, nullptr,
         N::kNone, K::kChanging, kRestartWait, true, true, kSystemSwitch, "SYSTEM_START"},
        {CommandId::kStopSystem, "stop system", T::kNone, G::kNone, kSystem, M::kAsWord, kStop, true, nullptr,
         N::kNone, K::kChanging, kRestartWait, true, true, kSystemSwitch, "SYSTEM_STOP"},
        {CommandId::kPackageAll, "package all", T::kNone, G::kNone, kPackage, M::kAnywhere, kAll, false, nullptr,
         N::kNone, K::kLong, kLongWait, true, true, kOther, "LOG_PACKAGE_ALL"},
        // The copy runs in the background: the reply comes as soon as it started.
        {CommandId::kCopylogPath, "copylog path DIR", T::kNone, G::kNone, kCopylog, M::kAnywhere, kPath, false,
         nullptr, N::kPath, K::kLong, kQuickWait, false, true, kSetPath, "AP_LOG_TO_EXTERNAL"},
    };
    return rows;
}

// Word lists live in functions: a client may route a text while its own
// statics are being set up.
const std::vector<const char*>& Types()
{
    static const std::vector<const char*> words = {kQuery, kSet, kDelete};
    return words;
}
const std::vector<const char*>& Targets()
{
    static const std::vector<const char*> words = {kAp, kCp, kWcn};
    return words;
}
const std::vector<const char*>& ApSetLogs()
{
    static const std::vector<const char*> words = {kLastlog, kKernlog, kUserlog, kSyslog,
                                                   kCurrentlog, kLogdir, kGcry};
    return words;
}
const std::vector<const char*>& WcnSetLogs()
{
    static const std::vector<const char*> words = {kLogdir};
    return words;
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool Matches(const CommandRow& row, const std::string& content)
{
    switch (row.match) {
    case WordMatch::kAnywhere:
        return Contains(content, row.word);
    case WordMatch::kWhole:
        return content == row.word;
    case WordMatch::kFirstWord: {
        size_t n = strlen(row.word);
        return content.compare(0, n, row.word) == 0 && (content.size() == n || content[n] == ' ');
    }
    case WordMatch::kAsWord:
        return HasWord(content, row.word);
    case WordMatch::kAny:
        return true;
    }
    return false;
}

// Cuts `text` at the first word of `words` it holds, as the service does;
// returns the index of that word, -1 for none (the text stays whole), -2
// when the word ends the text.
int CutAt(std::string* text, const std::vector<const char*>& words)
{
    for (size_t i = 0; i < words.size(); ++i) {
        size_t p = text->find(words[i]);
        if (p == std::string::npos) {
            continue;
        }
        size_t end = p + strlen(words[i]);
        if (end == text->size()) {
            return -2;
        }
        text->erase(0, end + 1);
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

const std::vector<CommandRow>& CommandRows() { return Rows(); }

const CommandRow& RowOf(CommandId id)
{
    for (const CommandRow& row : Rows()) {
        if (row.id == id) {
            return row;
        }
    }
    return Rows().front();  // every id has a row (the table's test holds it)
}

const CommandRow* FindRowIn(CommandType type, CommandTarget target, const std::string& content)
{
    for (size_t i = 0; i < Rows().size(); ++i) {
        const CommandRow& row = Rows()[i];
        if (row.type != type || row.target != target || !Matches(row, content)) {
            continue;
        }
        if (row.also == nullptr || Contains(content, row.also)) {
            return &row;
        }
        bool last_of_word = i + 1 == Rows().size() || Rows()[i + 1].word != row.word ||
                            Rows()[i + 1].type != type || Rows()[i + 1].target != target;
        if (row.settles && last_of_word) {
            return nullptr;
        }
    }
    return nullptr;
}

bool RouteText(const std::string& text, RoutedText* routed)
{
    // Cut in a buffer the thread keeps: every command is routed here, some
    // more than once, and most are longer than a short string holds.
    thread_local std::string content;
    content.assign(text);
    LowerAscii(&content);
    int type = CutAt(&content, Types());
    if (type == -2) {
        return false;
    }
    int target = CutAt(&content, Targets());
    if (target == -2) {
        return false;
    }
    routed->type = type < 0 ? CommandType::kNone : static_cast<CommandType>(type);
    routed->target = target < 0 ? CommandTarget::kNone : static_cast<CommandTarget>(target);
    routed->content.assign(content);
    return true;
}

const CommandRow* FindCommandRow(const std::string& text)
{
    // Only the row is asked for: the routed words stay in the thread's own.
    thread_local RoutedText routed;
    if (!RouteText(text, &routed)) {
        return nullptr;
    }
    return FindRowIn(routed.type, routed.target, routed.content);
}

const std::vector<const char*>& TypeWords() { return Types(); }
const std::vector<const char*>& TargetWords() { return Targets(); }
const std::vector<const char*>& ApSetLogWords() { return ApSetLogs(); }
const std::vector<const char*>& WcnSetLogWords() { return WcnSetLogs(); }

std::vector<const char*> RowWords(CommandType type, CommandTarget target)
{
    std::vector<const char*> words;
    for (const CommandRow& row : Rows()) {
        if (row.type != type || row.target != target || row.word == nullptr || row.match == WordMatch::kFirstWord) {
            continue;
        }
        if (std::find(words.begin(), words.end(), row.word) == words.end()) {
            words.push_back(row.word);
        }
    }
    return words;
}

const std::vector<const char*>& SettingWords()
{
    static const std::vector<const char*> words = RowWords(CommandType::kSet, CommandTarget::kAp);
    return words;
}

const char* FindWordIn(CommandType type, CommandTarget target, const std::string& content)
{
    for (const CommandRow& row : Rows()) {
        if (row.type == type && row.target == target && row.word != nullptr && Matches(row, content)) {
            return row.word;
        }
    }
    return nullptr;
}

std::vector<const char*> AlsoWords(CommandType type, CommandTarget target, const char* word)
{
    std::vector<const char*> words;
    for (const CommandRow& row : Rows()) {
        if (row.type == type && row.target == target && row.word == word && row.also != nullptr) {
            words.push_back(row.also);
        }
    }
    return words;
}

std::vector<const char*> AllRoutingWords()
{
    std::vector<const char*> words;
    auto add = [&words](const char* w) {
        if (w != nullptr && std::find_if(words.begin(), words.end(), [w](const char* x) {
                                return strcmp(x, w) == 0;
                            }) == words.end()) {
            words.push_back(w);
        }
    };
    for (const auto* list : {&Types(), &Targets(), &ApSetLogs(), &WcnSetLogs()}) {
        for (const char* w : *list) {
            add(w);
        }
    }
    for (const CommandRow& row : Rows()) {
        add(row.word);
        add(row.also);
        add(row.setting);
    }
    return words;
}

const char* FirstHeld(const std::string& text, const std::vector<const char*>& words)
{
    for (const char* w : words) {
        if (Holds(text, w)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace korvane
