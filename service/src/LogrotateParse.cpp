#include "LogrotateParse.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <syslog.h>
#include <utility>

#include "DebugLog.h"
#include "Diagnostics.h"
#include "FileWriter.h"
#include "TextWords.h"

namespace {

// Generated parameter lines are indented by four blanks.
const char kIndent[] = "    ";

// Lines holding one of these words are never the line of a kind: they name
// other options ("delaycompress") or scripts that merely mention a word.
const std::string_view kNotAParam[] = {"delaycompress", "prerotate", "postrotate", "logrotate"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Position of the first character that is not a space (tabs count as text,
// as in the rest of the reader).
size_t SkipSpaces(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') {
        i++;
    }
    return i;
}

// The character at `i`, or NUL past the end (as a string's terminator reads).
char At(std::string_view line, size_t i) { return i < line.size() ? line[i] : '\0'; }

// A line that carries nothing for the model: empty, blank, or a comment.
bool IsIgnorable(std::string_view line)
{
    size_t i = SkipSpaces(line);
    if (i == line.size()) {
        return true;
    }
    char c = line[i];
    return c == '\0' || c == '\r' || c == '\n' || c == '#';
}

// Whether the first non-blank character is `c`.
bool StartsWith(std::string_view line, char c)
{
    size_t i = line.find_first_not_of(" \t");
    return i != std::string_view::npos && line[i] == c;
}

// A path line whose text ends in "{" opens its block itself.
bool OpensItsBlock(std::string_view path)
{
    size_t end = path.find_last_not_of(" \t\r");
    return end != std::string_view::npos && path[end] == '{';
}

// The search word of a kind, empty for a kind without one.
std::string_view KindWord(PARAM_TYPE_LIST type)
{
    switch (type) {
    case COMPRESS:
        return "compress";
    case SIZE:
        return "size";
    case ROTATE:
        return "rotate";
    case ENCRYTED:
        return "encryted";
    default:
        return {};
    }
}

// The parameter line of `type` in a block: the first line that holds the
// kind's search word and none of the words of other options; null when none
// does.
const std::string* FindParamLine(const std::vector<std::string>& params, std::string_view word)
{
    for (const std::string& line : params) {
        if (IsIgnorable(line) || line.find(word) == std::string::npos) {
            continue;
        }
        bool other = false;
        for (std::string_view w : kNotAParam) {
            if (line.find(w) != std::string::npos) {
                other = true;
                break;
            }
        }
        if (!other) {
            return &line;
        }
    }
    return nullptr;
}

std::vector<std::string>::iterator FindParamLine(std::vector<std::string>& params, std::string_view word)
{
    const std::string* line = FindParamLine(static_cast<const std::vector<std::string>&>(params), word);
    return line == nullptr ? params.end() : params.begin() + (line - params.data());
}

// Makes `kept` hold `text`, leaving it alone when it already does: a file
// read again after a small change finds most of its lines as they were.
void Keep(std::string& kept, std::string_view text)
{
    if (std::string_view(kept) != text) {
        kept.assign(text.data(), text.size());
    }
}

// The length of the text two texts begin with, and of the text they end
// with (at most `limit`), compared a block at a time.
const size_t kCompareBlock = 64;

size_t CommonPrefix(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + kCompareBlock <= n && memcmp(a.data() + i, b.data() + i, kCompareBlock) == 0) {
        i += kCompareBlock;
    }
    while (i < n && a[i] == b[i]) {
        i++;
    }
    return i;
}

size_t CommonSuffix(std::string_view a, std::string_view b, size_t limit)
{
    size_t i = 0;
    while (i + kCompareBlock <= limit &&
           memcmp(a.data() + a.size() - i - kCompareBlock, b.data() + b.size() - i - kCompareBlock, kCompareBlock) ==
               0) {
        i += kCompareBlock;
    }
    while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
        i++;
    }
    return i;
}

void AppendLines(std::string* out, const std::vector<std::string>& lines)
{
    for (const std::string& l : lines) {
        out->append(l);
        out->push_back('\n');
    }
}

}  // namespace

LogrotateParse::LogrotateParse() : m_param_num(0) {}

LogrotateParse::~LogrotateParse() {}

int LogrotateParse::LogrotateRead(const char* filename) { return LogrotateRead(filename, nullptr); }

int LogrotateParse::LogrotateRead(const char* filename, FileStamp* stamp)
{
    if (filename == nullptr) {
        DebugLog::Error("LogrotateParse::LogrotateRead: filename is null");
        return -1;
    }
    const std::string name = filename;
    return ReadInto(name, stamp, m_param.size());
}

int LogrotateParse::ReadBytes(const std::string& name, FileStamp* stamp, std::string* bytes)
{
    int got = stamp != nullptr ? FileStamp::ReadStamped(name, bytes, stamp) : ReadWholeFile(name, bytes);
    if (got != 0) {
        // A file refused under a read limit is read again where the
        // reading may take long: no complaint here.
        if (!ReadLimit::Exceeded()) {
            DebugLog::Error("open fail:%s", name.c_str());
        }
        return -1;
    }
    return 0;
}

int LogrotateParse::ReadInto(const std::string& name, FileStamp* stamp, size_t first)
{
    std::string bytes;
    if (ReadBytes(name, stamp, &bytes) != 0) {
        return -1;
    }
    m_filepath = name;
    ParseInto(bytes, first);
    if (first == 0) {
        m_text.swap(bytes);
        m_text_current = true;
    } else {
        m_text_current = false;
    }
    return 0;
}

// Reads line by line with three counters (paths read, blocks closed, paths
// read before the last "}") and a state. Beyond the modelled subset nothing
// is dropped: text the model does not take is kept in `before`, `body` and
// the brace lines of the entries, or in `m_tail`.
void LogrotateParse::ParseText(const std::string& bytes)
{
    ParseInto(bytes, m_param.size());
    m_text_current = false;
}

void LogrotateParse::ParseInto(std::string_view all, size_t first)
{
    enum State {
        OUTSIDE,
        INSIDE,  // in a block that belongs to the paths read since the last "}"
        INLINE,  // in the block of a path line that opened it itself
        ORPHAN,  // in a block that no path line precedes
    };
    State state = OUTSIDE;
    int blocks_closed = 0;
    // Entries [first, count) are the ones read so far; entries past them
    // are the ones read before in their place, lending their storage.
    size_t count = first;
    // Entries read since the last "}": the owners of the next block.
    size_t owners = count;
    m_fill.clear();
    m_fill_base = first;
    m_param_lines.clear();
    std::vector<std::string> loose;
    loose.swap(m_tail);
    std::vector<std::string> orphan;

    auto close_block = [&]() {
        blocks_closed++;
        owners = count;
        state = OUTSIDE;
    };

    // Lines are views into the bytes: only the text the model keeps is
    // copied, once, into the entry or list that keeps it.
    if (m_param.capacity() == 0) {
        // A board's file has a handful of entries: room for them at once
        // rather than the list grown (and every entry moved) four times.
        m_param.reserve(8);
    }
    size_t start = 0;
    while (start < all.size()) {
        size_t nl = all.find('\n', start);
        std::string_view line = nl == std::string_view::npos ? all.substr(start) : all.substr(start, nl - start);
        start = nl == std::string_view::npos ? all.size() : nl + 1;
        switch (state) {
        case INSIDE:
            if (At(line, SkipSpaces(line)) == '}') {
                for (size_t i = owners; i < count; i++) {
                    Keep(m_param[i].close_line, line);
                }
                close_block();
            } else {
                // Every other line belongs to the block as read: options,
                // comments, and script commands that start with "/", which
                // are not log paths.
                m_param_lines.push_back(
                    {static_cast<size_t>(line.data() - all.data()), owners, count, m_fill[owners - first]});
                IsParam(line, owners, count);
            }
            continue;
        case INLINE:
            if (StartsWith(line, '}')) {
                Keep(m_param[count - 1].close_line, line);
                close_block();
            } else {
                m_param[count - 1].body.emplace_back(line);
            }
            continue;
        case ORPHAN:
            orphan.emplace_back(line);
            if (At(line, SkipSpaces(line)) == '}') {
                // A block of nothing but braces and blanks (the file an empty
                // model used to be written as) carries nothing; any other is
                // kept as it is.
                bool empty = true;
                for (const std::string& l : orphan) {
                    empty = empty && l.find_first_not_of(" \t{}") == std::string::npos;
                }
                if (!empty) {
                    loose.insert(loose.end(), orphan.begin(), orphan.end());
                }
                orphan.clear();
                close_block();
            }
            continue;
        case OUTSIDE:
            break;
        }

        // Outside a block: blanks may precede a path or a brace; a line
        // that starts with anything else is text the model does not take.
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) {
            i++;
        }
        char c = At(line, i);
        if (IsIgnorable(line) || (c != '/' && c != '{' && c != '}')) {
            loose.emplace_back(line);
        } else if (c == '/') {
            m_param_num++;
            param_t& entry = IsPath(line.substr(i), blocks_closed, count++);
            entry.before.swap(loose);
            loose.clear();
            if (OpensItsBlock(entry.path)) {
                state = INLINE;
            }
        } else if (c == '{') {
            if (owners == count) {
                orphan.emplace_back(line);
                state = ORPHAN;
            } else {
                for (size_t k = owners; k < count; k++) {
                    Keep(m_param[k].open_line, line);
                }
                state = INSIDE;
            }
        } else {
            // A "}" without a block: kept as text, and it still ends the
            // group of paths read before it.
            loose.emplace_back(line);
            close_block();
        }
    }
    if (state == ORPHAN) {
        loose.insert(loose.end(), orphan.begin(), orphan.end());
    }
    m_tail.swap(loose);
    // The lines and entries read before that this reading did not use go.
    for (size_t k = first; k < count; k++) {
        std::vector<std::string>& params = m_param[k].param;
        params.erase(params.begin() + static_cast<std::ptrdiff_t>(m_fill[k - first]), params.end());
    }
    m_param.erase(m_param.begin() + static_cast<std::ptrdiff_t>(count), m_param.end());
}

param_t& LogrotateParse::IsPath(std::string_view path, int data_count, size_t at)
{
    m_fill.push_back(0);
    if (at == m_param.size()) {
        m_param.emplace_back();
    } else {
        // The entry read before in this place lends its storage: everything
        // it held is cleared or assigned as a new entry's would be, its
        // parameter lines assigned in turn as the new ones are read.
        param_t& entry = m_param[at];
        entry.before.clear();
        entry.body.clear();
        Keep(entry.open_line, "{");
        Keep(entry.close_line, "}");
    }
    param_t& entry = m_param[at];
    Keep(entry.path, path);
    entry.num = data_count;
    return entry;
}

void LogrotateParse::IsParam(std::string_view para, size_t first, size_t last)
{
    for (size_t i = first; i < last; i++) {
        std::vector<std::string>& params = m_param[i].param;
        size_t& filled = m_fill[i - m_fill_base];
        if (filled < params.size()) {
            Keep(params[filled], para);
        } else {
            if (params.empty()) {
                // A block holds a handful of lines: one allocation, not four.
                params.reserve(8);
            }
            params.emplace_back(para);
        }
        filled++;
    }
}

// A group of adjacent entries with the same number is written as its path
// lines followed by one block holding the parameters of the group's last
// entry. Every group gets its block, an empty one included, so that a path
// without parameters never takes over the next group's block.
std::string LogrotateParse::ComposeText() const
{
    std::string out;
    int current = 0;
    const param_t* taken = nullptr;  // last entry of the group still open
    auto flush = [&]() {
        if (taken != nullptr) {
            out.append(taken->open_line).push_back('\n');
            AppendLines(&out, taken->param);
            out.append(taken->close_line).push_back('\n');
            taken = nullptr;
        }
    };
    for (const param_t& e : m_param) {
        if (e.num != current) {
            flush();
            current = e.num;
        }
        AppendLines(&out, e.before);
        out.append(e.path).push_back('\n');
        if (OpensItsBlock(e.path)) {
            // The path line opened the block: its lines follow as read. This
            // also closes the group it shares with the paths before it.
            taken = nullptr;
            AppendLines(&out, e.param);
            AppendLines(&out, e.body);
            out.append(e.close_line).push_back('\n');
        } else {
            taken = &e;
        }
    }
    flush();
    AppendLines(&out, m_tail);
    return out;
}

int LogrotateParse::LogrotateWrite()
{
    std::string text = ComposeText();
    // Crash-safe: logrotate may run at any moment and must find the old file
    // or the new one, whole.
    struct stat written;
    if (WriteFileAtomicStat(m_filepath, text, 0644, &written) != 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "open fail:%s\n", m_filepath.c_str());
        m_write_failed = true;
        // The model goes back to what the file holds, so that a later write
        // of the same command does not carry this change after all.
        Flash();
        return -1;
    }
    // The model becomes what was written, parsed from the bytes in hand
    // into the entries it held: the file just written is not read again.
    m_tail.clear();
    m_param_num = 0;
    ParseInto(text, 0);
    m_text.swap(text);
    m_text_current = true;
    if (m_written_handler) {
        m_written_handler(FileStamp::FromStat(m_filepath, written));
    }
    return 0;
}

int LogrotateParse::ReadAgain(const std::string& path, FileStamp* stamp)
{
    // A new model's state; the entries stay for their storage, the new
    // entries read into them in turn.
    m_write_failed = false;
    std::string bytes;
    if (ReadBytes(path, stamp, &bytes) != 0) {
        m_param.clear();
        m_tail.clear();
        m_param_num = 0;
        m_filepath.clear();
        m_text_current = false;
        return -1;
    }
    m_filepath = path;
    if (m_text_current && TakeLineChange(bytes)) {
        return 0;
    }
    m_tail.clear();
    m_param_num = 0;
    ParseInto(bytes, 0);
    m_text.swap(bytes);
    m_text_current = true;
    return 0;
}

bool LogrotateParse::TakeLineChange(std::string& bytes)
{
    const std::string_view old(m_text);
    const std::string_view now(bytes);
    const size_t same_start = CommonPrefix(old, now);
    if (same_start == old.size() && same_start == now.size()) {
        return true;
    }
    const size_t same_end = CommonSuffix(old, now, std::min(old.size(), now.size()) - same_start);
    // The line the change begins in, and where it ends in each text: the
    // change must lie within that one line in both.
    const size_t begin = same_start == 0 ? 0 : old.rfind('\n', same_start - 1) + 1;
    size_t old_end = old.find('\n', same_start);
    old_end = old_end == std::string_view::npos ? old.size() : old_end;
    size_t now_end = now.find('\n', same_start);
    now_end = now_end == std::string_view::npos ? now.size() : now_end;
    if (old_end < old.size() - same_end || now_end < now.size() - same_end) {
        return false;
    }
    // Only a parameter line that stays one leaves the rest of the reading
    // as it was: a block's lines are told apart by their "}" alone.
    auto at = std::lower_bound(m_param_lines.begin(), m_param_lines.end(), begin,
                               [](const ParamLine& l, size_t offset) { return l.at < offset; });
    const std::string_view line = now.substr(begin, now_end - begin);
    if (at == m_param_lines.end() || at->at != begin || At(line, SkipSpaces(line)) == '}') {
        return false;
    }
    for (size_t k = at->first; k < at->last; ++k) {
        m_param[k].param[at->index].assign(line.data(), line.size());
    }
    for (auto later = at + 1; later != m_param_lines.end(); ++later) {
        later->at = later->at + now.size() - old.size();
    }
    m_text.swap(bytes);
    return true;
}

void LogrotateParse::Flash()
{
    m_param.clear();
    m_tail.clear();
    m_param_num = 0;
    (void) LogrotateRead(m_filepath.c_str());
}

std::vector<param_t>::iterator LogrotateParse::GetLogrotateStatus(std::string* path, PARAM_TYPE_LIST type,
                                                                  std::string* rsp)
{
    return m_param.begin() + static_cast<std::ptrdiff_t>(AppendStatus(*path, type, rsp));
}

void LogrotateParse::AppendStatuses(std::string_view path, std::initializer_list<PARAM_TYPE_LIST> types,
                                    std::string* rsp)
{
    for (PARAM_TYPE_LIST type : types) {
        (void) AppendStatus(path, type, rsp);
    }
}

size_t LogrotateParse::AppendStatus(std::string_view path, PARAM_TYPE_LIST type, std::string* rsp)
{
    std::string_view word = KindWord(type);
    if (type != NOTYPE && word.empty()) {
        DebugLog::Error("unsupport type:%d", static_cast<int>(type));
        rsp->append("not support type!");
        return m_param.size();
    }
    rsp->append(word.data(), word.size()).push_back(':');
    for (size_t k = 0; k < m_param.size(); ++k) {
        const param_t& entry = m_param[k];
        if (entry.path != path) {
            continue;
        }
        if (type == NOTYPE) {
            rsp->append("notype\n");
            return k;
        }
        const std::string* line = FindParamLine(entry.param, word);
        if (line == nullptr) {
            continue;
        }
        if (type == SIZE || type == ROTATE) {
            char digits[16];
            auto end = std::to_chars(digits, digits + sizeof digits, FirstNumber(*line)).ptr;
            rsp->append(digits, static_cast<size_t>(end - digits)).push_back('\n');
        } else {
            rsp->append(line->find("no") != std::string::npos ? "0\n" : "1\n");
        }
        return k;
    }
    rsp->append("0\n");
    return m_param.size();
}

int LogrotateParse::SetLogrotateStatus(std::string* path, PARAM_TYPE_LIST type, int num)
{
    DebugLog::Debug("LogrotateParse::SetLogrotateStatus path %s type %d num %d", path->c_str(), type, num);
    std::string word;
    TypeToString(type, -2, word);
    if (type == NOTYPE || word.empty()) {
        DebugLog::Error("not support type!");
        return -1;
    }

    param_t entry;
    std::string scratch;
    auto found = GetLogrotateStatus(path, NOTYPE, &scratch);
    if (found != m_param.end()) {
        entry = *found;
        // The text kept before the entry stays where it is.
        m_text_current = false;
        auto next = m_param.erase(found);
        std::vector<std::string>& heir = next != m_param.end() ? next->before : m_tail;
        heir.insert(heir.begin(), entry.before.begin(), entry.before.end());
        entry.before.clear();
    } else {
        DebugLog::Debug("path:%s not set", path->c_str());
        if (num < 0) {
            // Nothing to remove. A new empty block would make logrotate
            // rotate the file with its defaults, which is not what "off"
            // asks for.
            return 0;
        }
        entry.path = *path;
    }

    std::string text;
    TypeToString(type, num, text);
    auto line = FindParamLine(entry.param, word);
    if (line != entry.param.end()) {
        if (num < 0) {
            entry.param.erase(line);
        } else {
            *line = kIndent + text;
        }
    } else {
        DebugLog::Debug("path :%s type: %d not set", path->c_str(), type);
        if (num >= 0) {
            entry.param.push_back(kIndent + text);
        }
    }
    return AddLogrotateConf(&entry);
}

int LogrotateParse::AddLogrotateConf(const param_t* param)
{
    if (param == nullptr) {
        DebugLog::Error("LogrotateParse::AddLogrotateConf param null");
        return -1;
    }
    AppendEntry(*param);
    return LogrotateWrite();
}

void LogrotateParse::AppendEntry(const param_t& param)
{
    m_text_current = false;
    param_t entry = param;
    entry.num = m_param.empty() ? 1 : m_param.back().num + 1;
    // Text after the last entry stays before the new one.
    entry.before.insert(entry.before.begin(), m_tail.begin(), m_tail.end());
    m_tail.clear();
    m_param.push_back(entry);
}

int LogrotateParse::DelLogrotateConf(std::string* path)
{
    DebugLog::Debug("LogrotateParse::DelLogrotateConf path %s", path->c_str());
    (void) DropEntries(*path);
    return LogrotateWrite();
}

bool LogrotateParse::DropEntries(const std::string& path)
{
    m_text_current = false;
    std::vector<std::string> pending;
    std::vector<param_t> kept;
    bool dropped = false;
    for (param_t& e : m_param) {
        if (e.path == path) {
            // The entry goes, the unmodelled text before it stays.
            pending.insert(pending.end(), e.before.begin(), e.before.end());
            dropped = true;
            continue;
        }
        e.before.insert(e.before.begin(), pending.begin(), pending.end());
        pending.clear();
        kept.push_back(e);
    }
    m_tail.insert(m_tail.begin(), pending.begin(), pending.end());
    m_param.swap(kept);
    return dropped;
}

int LogrotateParse::CopyConf(const std::string* sourcepath, const std::string* destpath)
{
    DebugLog::Debug("LogrotateParse::CopyConf %s -> %s", sourcepath->c_str(), destpath->c_str());
    bool added = false;
    if (CopyEntry(*sourcepath, *destpath, &added) != 0) {
        return -1;
    }
    if (added && LogrotateWrite() != 0) {
        return -1;
    }
    return 0;
}

int LogrotateParse::CopyConfs(const std::vector<std::pair<std::string, std::string>>& copies,
                              const std::vector<std::string>& drop)
{
    int sum = 0;
    bool added = false;
    for (const auto& c : copies) {
        DebugLog::Debug("LogrotateParse::CopyConfs %s -> %s", c.first.c_str(), c.second.c_str());
        sum += CopyEntry(c.first, c.second, &added);
    }
    for (const std::string& path : drop) {
        DebugLog::Debug("LogrotateParse::CopyConfs drops %s", path.c_str());
        if (DropEntries(path)) {
            added = true;
        }
    }
    if (added && LogrotateWrite() != 0) {
        sum -= 1;
    }
    return sum;
}

int LogrotateParse::CopyEntry(const std::string& sourcepath, const std::string& destpath, bool* added)
{
    const param_t* source = nullptr;
    for (const param_t& e : m_param) {
        if (e.path == destpath) {
            DebugLog::Debug("destpath already in conf file, return");
            return 0;
        }
        if (e.path == sourcepath) {
            source = &e;
        }
    }
    if (source == nullptr) {
        DebugLog::Error("not find sourcepath conf");
        return -1;
    }
    param_t copy = *source;
    copy.path = destpath;
    copy.before.clear();
    AppendEntry(copy);
    *added = true;
    return 0;
}

void LogrotateParse::TypeToString(PARAM_TYPE_LIST type, int num, std::string& find_para)
{
    find_para.clear();
    switch (type) {
    case COMPRESS:
        if (num == 0) {
            find_para = "nocompress";
        } else if (num != -1) {
            find_para = "compress";
        }
        break;
    case SIZE:
        if (num > 0) {
            find_para = "size " + std::to_string(num) + "M";
        } else if (num != -1) {
            find_para = "size";
        }
        break;
    case ROTATE:
        if (num > 0) {
            find_para = "rotate " + std::to_string(num);
        } else if (num != -1) {
            find_para = "rotate";
        }
        break;
    case ENCRYTED:
        find_para = "encryted";
        break;
    default:
        break;
    }
    if (num != -1 && find_para.empty()) {
        DebugLog::Error("unsupport type:%d", static_cast<int>(type));
    }
}

PARAM_TYPE_LIST LogrotateParse::StringToType(const char* str)
{
    if (str == nullptr) {
        return NOTYPE;
    }
    std::string s = str;
    auto begins = [&s](const char* w) { return s.compare(0, std::char_traits<char>::length(w), w) == 0; };
    if (begins("compress") || begins("nocompress")) {
        return COMPRESS;
    }
    if (begins("size")) {
        return SIZE;
    }
    if (begins("rotate")) {
        return ROTATE;
    }
    return NOTYPE;
}

void LogrotateParse::PrintLogrotate()
{
    if (DebugLog::getLogLevel() < MMI_LOG_DEBUG) {
        return;
    }
    DebugLog::Debug("LogrotateParse::PrintLogrotate %s: %zu entries", m_filepath.c_str(), m_param.size());
    for (const param_t& e : m_param) {
        DebugLog::Debug("path:%s num:%d", e.path.c_str(), e.num);
        for (const std::string& p : e.param) {
            DebugLog::Debug("    param:%s", p.c_str());
        }
    }
}
