#include "ConfParse.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "DebugLog.h"
#include "FileWriter.h"

syslogName_t syslogPriNames[] = {
    {1, "alert"},  {2, "crit"},   {7, "debug"},   {0, "emerg"}, {3, "err"},
    {3, "error"},  {6, "info"},   {5, "notice"},  {0, "panic"}, {4, "warn"},
    {4, "warning"}, {255, "*"},   {16, "none"},   {-1, nullptr},
};

syslogName_t syslogFacNames[] = {
    {32, "auth"},     {80, "authpriv"}, {72, "cron"},          {24, "daemon"},  {0, "kern"},
    {48, "lpr"},      {16, "mail"},     {56, "news"},          {96, "ntp"},     {32, "security"},
    {104, "bsd_security"}, {40, "syslog"}, {8, "user"},        {64, "uucp"},    {88, "ftp"},
    {112, "console"}, {128, "local0"},  {136, "local1"},       {144, "local2"}, {152, "local3"},
    {160, "local4"},  {168, "local5"},  {176, "local6"},       {184, "local7"}, {-1, nullptr},
};

namespace {

// A line longer than this is not parsed; its text is kept whole.
const size_t kMaxLineLength = 1023;
// The complaints of one reading that are written out; later ones are
// counted in its summary line.
const int kComplaintsShown = 3;
// Longer names cannot match a table row, so the cut never changes a result.
const size_t kMaxDecodedName = 79;
const size_t kMaxActionLength = 1023;
// A field split of an $outchannel line keeps at most this many fields.
const size_t kMaxChannelFields = 10;
const char kDefaultTemplate[] = "TalvexTemplate";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number as atoi reads it ("  -12ab" -> -12), held within int.
int ToInt(const char* s)
{
    while (std::isspace(static_cast<unsigned char>(*s))) {
        ++s;
    }
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        value = value * 10 + (*s - '0');
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
        ++s;
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// A file we were given as a symbolic link is rewritten where the link
// points, so the link itself stays.
std::string WriteTarget(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string target = real;
    free(real);
    return target;
}

// The action of a rule line: after the selector (up to the first blank)
// and the blanks that follow it, up to a blank or ";" (the template part is
// not kept); a tab does not end it.
std::string_view RuleAction(const char* line)
{
    const char* p = line;
    while (*p != '\0' && !IsBlank(*p)) {
        ++p;
    }
    while (IsBlank(*p)) {
        ++p;
    }
    size_t n = strcspn(p, "; ");
    return std::string_view(p, n < kMaxActionLength ? n : kMaxActionLength);
}

// The word in a rule's action that makes it the rule of one of our logs,
// and that log's file name.
struct RuleWord {
    const char* word;
    LOG_TYPE_LIST type;
    const char* file;
};

// "syslog" first: an action naming both the system and the kernel log is
// the system log's. Null when the action names none of them.
const RuleWord* FindRuleWord(std::string_view action)
{
    static const RuleWord kWords[] = {
        {"syslog", SYS_LOG, "syslog"},
        {"kern", KERN_LOG, "kern.log"},
        {"user", USER_LOG, "user.log"},
        {"uboot", UBOOT_LOG, "uboot.log"},
        {"current", CURRENT_LOG, "current.log"},
    };
    for (const RuleWord& w : kWords) {
        if (action.find(w.word) != std::string_view::npos) {
            return &w;
        }
    }
    return nullptr;
}

}  // namespace

void RuleList::push_back(const line_t& line)
{
    size_t i = m_briefs.size();
    m_briefs.push_back(Brief{line.line_num, 0, 0, static_cast<uint8_t>(line.log_type), 1});
    m_full[i] = line;
}

void RuleList::pop_back()
{
    m_full.erase(m_briefs.size() - 1);
    m_briefs.pop_back();
}

void RuleList::clear()
{
    m_briefs.clear();
    m_full.clear();
    m_dirs.clear();
}

LOG_TYPE_LIST RuleList::LogType(size_t i) const
{
    const Brief& brief = m_briefs[i];
    if (brief.full) {
        return m_full.find(i)->second.log_type;
    }
    return static_cast<LOG_TYPE_LIST>(brief.log_type);
}

size_t RuleList::InUse() const
{
    // A record read is one whose line parsed: in use.
    size_t in_use = m_briefs.size() - m_full.size();
    for (const auto& full : m_full) {
        in_use += full.second.use_flag != 0 ? 1 : 0;
    }
    return in_use;
}

void RuleList::AppendRead(int line_num, size_t entry, LOG_TYPE_LIST type, const std::string& dir)
{
    uint32_t at = 0;
    if (type != UNKNOW_LOG) {
        // Only the rules of our logs name their directory.
        if (m_dirs.empty() || m_dirs.back() != dir) {
            m_dirs.push_back(dir);
        }
        at = static_cast<uint32_t>(m_dirs.size() - 1);
    }
    m_briefs.push_back(Brief{line_num, static_cast<uint32_t>(entry), at, static_cast<uint8_t>(type), 0});
}

line_t* RuleList::FullOrNull(size_t i)
{
    if (!m_briefs[i].full) {
        return nullptr;
    }
    return &m_full.find(i)->second;
}

line_t& RuleList::Full(size_t i) const
{
    Brief& brief = const_cast<Brief&>(m_briefs[i]);
    if (brief.full) {
        return m_full.find(i)->second;
    }
    static const std::string kNoDir;
    const std::string& dir = brief.log_type != UNKNOW_LOG && brief.dir < m_dirs.size() ? m_dirs[brief.dir] : kNoDir;
    std::string_view entry = m_lines != nullptr && brief.entry < m_lines->size() ? (*m_lines)[brief.entry]
                                                                                 : std::string_view();
    line_t& made = m_full[i] = ConfParse::FullRule(entry, brief.line_num, dir);
    brief.full = 1;
    return made;
}

void ConfLines::AppendLines(std::string&& bytes, size_t lines)
{
    if (bytes.empty()) {
        return;
    }
    size_t base = m_text.size();
    if (base == 0) {
        m_text = std::move(bytes);
    } else {
        m_text.append(bytes);
    }
    if (m_text.back() != '\n') {
        m_text += '\n';
    }
    m_starts.reserve(m_starts.size() + lines);
    const char* data = m_text.data();
    const char* end = data + m_text.size();
    for (const char* p = data + base; p < end;) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        p = nl + 1;
        m_starts.push_back(static_cast<size_t>(p - data));
    }
}

void ConfLines::AppendEntry(std::string_view entry)
{
    m_text.append(entry.data(), entry.size());
    m_starts.push_back(m_text.size());
}

void ConfLines::Reserve(size_t entries, size_t bytes)
{
    m_starts.reserve(entries + 1);
    m_text.reserve(bytes);
}

void ConfLines::Swap(ConfLines& other)
{
    m_text.swap(other.m_text);
    m_starts.swap(other.m_starts);
}

bool operator==(const ConfLines& lines, const std::vector<std::string>& entries)
{
    if (lines.size() != entries.size()) {
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (lines[i] != entries[i]) {
            return false;
        }
    }
    return true;
}

// How one write turns the entries of f_in into the new ones. Every change is
// placed by the entry position it had when the model was read (or last
// written), so a removal never shifts another change onto the wrong line.
// Only the positions a write changes have a slot: a write that changes one
// line of a large file costs one slot, not one per line.
struct ConfParse::Plan {
    enum State { KEEP, REPLACE, REMOVE };
    struct Slot {
        State state = KEEP;
        std::string text;               // the new entry when REPLACE
        std::vector<std::string> pre;   // entries put back before this one
        // Filled when the new entries are laid out: where the entries put
        // back before it start, where its own entry is (or would be), and
        // where the entry after it starts.
        int pre_start = 0;
        int own_start = 0;
        int next_start = 0;
    };
    // Where a record ends up: the entry of slot `slot` itself, the k-th entry
    // put back before it, or the k-th entry appended at the end.
    struct Anchor {
        enum Where { NONE, OWN, PRE, TAIL } where = NONE;
        int slot = 0;
        int k = 0;
    };
    explicit Plan(size_t entries) : size(entries) {}

    size_t size;                   // entries before the write
    std::map<int, Slot> slots;     // by position
    std::vector<std::string> tail;
    // The input block that this write removes or appends (-1: none), and
    // the tail index of the appended block's first piece.
    int removed_input = -1;
    int added_input = -1;
    int added_first = 0;
    int tail_start = 0;            // first appended entry, once laid out

    bool Valid(int index) const { return index >= 0 && static_cast<size_t>(index) < size; }
    State StateOf(int index) const
    {
        auto it = slots.find(index);
        return it == slots.end() ? KEEP : it->second.state;
    }
    // Numbers the new entries; true when an entry moves (one is removed or
    // put back), false when every entry stays where it is.
    bool Layout()
    {
        int shift = 0;
        for (auto& entry : slots) {
            Slot& slot = entry.second;
            slot.pre_start = entry.first + shift;
            slot.own_start = slot.pre_start + static_cast<int>(slot.pre.size());
            shift += static_cast<int>(slot.pre.size()) - (slot.state == REMOVE ? 1 : 0);
            slot.next_start = entry.first + 1 + shift;
        }
        tail_start = static_cast<int>(size) + shift;
        for (const auto& entry : slots) {
            if (entry.second.state == REMOVE || !entry.second.pre.empty()) {
                return true;
            }
        }
        return false;
    }
    // The new position of old position `index` (own: of its own entry,
    // else of the first entry put back before it), once laid out.
    int Moved(int index, bool own) const
    {
        auto it = slots.lower_bound(index);
        if (it != slots.end() && it->first == index) {
            return own ? it->second.own_start : it->second.pre_start;
        }
        if (it == slots.begin()) {
            return index;
        }
        --it;
        return it->second.next_start + (index - it->first - 1);
    }
    int Resolve(const Anchor& at, int old) const
    {
        switch (at.where) {
        case Anchor::OWN:
            return Moved(at.slot, true) + at.k;
        case Anchor::PRE:
            return Moved(at.slot, false) + at.k;
        case Anchor::TAIL:
            return tail_start + at.k;
        default:
            return old;
        }
    }
    // Where an unchanged rule is: its own line, the place it was removed
    // from, or the end of the file it was removed from the end of.
    Anchor RuleAnchor(const line_t& line) const
    {
        Anchor at;
        if (Valid(line.line_num)) {
            at.where = line.status ? Anchor::OWN : Anchor::PRE;
            at.slot = line.line_num;
        } else if (line.status == 0 && line.line_num == static_cast<int>(size)) {
            at.where = Anchor::TAIL;
        }
        return at;
    }
};

ConfParse::ConfParse() { f_line.Bind(&f_in); }

ConfParse::ConfParse(const ConfParse& other) : ConfParseData(other) { f_line.Bind(&f_in); }

ConfParse& ConfParse::operator=(const ConfParse& other)
{
    ConfParseData::operator=(other);
    f_line.Bind(&f_in);
    return *this;
}

ConfParse::ConfParse(ConfParse&& other) noexcept : ConfParseData(std::move(other))
{
    f_line.Bind(&f_in);
    other.f_line.Bind(&other.f_in);
}

ConfParse& ConfParse::operator=(ConfParse&& other) noexcept
{
    ConfParseData::operator=(std::move(other));
    f_line.Bind(&f_in);
    other.f_line.Bind(&other.f_in);
    return *this;
}

ConfParse::~ConfParse() {}

void ConfParse::SetIncludeHandler(IncludeHandler handler)
{
    m_include_handler = std::move(handler);
}

void ConfParse::ResetOpenBlock()
{
    m_undone = 0;
    m_pstr.clear();
    m_linestart = 0;
}

int ConfParse::ReadConf(const char* file) { return ReadConf(file, nullptr); }

int ConfParse::ReadConf(const char* file, FileStamp* stamp)
{
    DebugLog::Debug("ConfParse::ReadConf file:%s", file ? file : "(null)");
    std::string bytes;
    std::string name = file != nullptr ? file : "";
    int got = -1;
    if (file != nullptr) {
        got = stamp != nullptr ? FileStamp::ReadStamped(name, &bytes, stamp) : ReadWholeFile(name, &bytes);
    }
    if (got != 0) {
        // A file refused under a read limit is read again where the
        // reading may take long: no complaint here.
        if (!ReadLimit::Exceeded()) {
            DebugLog::Error("open fail:%s", file ? file : "(null)");
        }
        return -1;
    }
    filename = std::move(name);
    return ReadOwnedText(std::move(bytes));
}

int ConfParse::ReadConfText(const std::string& text) { return ReadOwnedText(std::string(text)); }

int ConfParse::ReadOwnedText(std::string&& text)
{
    ResetOpenBlock();
    m_complaints = 0;
    m_long_lines = 0;
    const int unused_before = f_num;
    // One entry per line, and at most one rule record per line that is
    // neither blank, a comment nor a directive: both lists are reserved at
    // once rather than grown (and moved) a dozen times for a large file.
    size_t lines = 0;
    size_t rule_lines = 0;
    const char* end_of_text = text.data() + text.size();
    for (const char* p = text.data(); p < end_of_text;) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end_of_text - p)));
        const char* eol = nl == nullptr ? end_of_text : nl;
        ++lines;
        while (p < eol && *p == ' ') {
            ++p;
        }
        if (p < eol && *p != '\0' && *p != '\r' && *p != '#' && *p != '$') {
            ++rule_lines;
        }
        p = nl == nullptr ? end_of_text : nl + 1;
    }
    f_line.reserve(f_line.size() + rule_lines);
    // The text becomes the entries' buffer: each line is parsed where it
    // lies, ended by a NUL in place of its line feed while it is parsed (the
    // parser only reads it) and given its line feed back. A line may hold
    // NUL bytes of its own: the parser sees the text up to the first one,
    // and the buffer keeps every byte.
    const size_t first = f_in.size();
    m_first_entry = first;
    f_in.AppendLines(std::move(text), lines);
    char* data = f_in.MutableData();
    int line_num = -1;
    for (size_t i = first; i < f_in.size(); ++i) {
        ++line_num;
        size_t start = f_in.Start(i);
        size_t len = f_in[i].size() - 1;
        if (len > kMaxLineLength) {
            ++m_long_lines;
            continue;
        }
        char* entry = data + start;
        entry[len] = '\0';
        const char* c = entry;
        while (*c == ' ') {
            ++c;
        }
        if (*c != '\0' && *c != '\n' && *c != '\r' && *c != '#') {
            if (ParseLine(entry, static_cast<int>(len), line_num) != 0) {
                ++f_num;
            }
        }
        entry[len] = '\n';
    }
    if (m_undone) {
        // Without its ")" the block is no block rsyslog would take either;
        // its lines stay in f_in as text.
        DebugLog::Debug("ConfParse::ReadConf input block from line %d not closed, kept as text", m_linestart);
    }
    ResetOpenBlock();
    if (m_complaints > kComplaintsShown) {
        DebugLog::Error("ConfParse::ReadConf %s: %d more lines not understood, kept as they are", filename.c_str(),
                        m_complaints - kComplaintsShown);
    }
    DebugLog::Debug("ConfParse::ReadConf %s: %zu lines, %zu rules, %zu channels, %zu input blocks, %d lines not "
                    "used, %d longer than %zu characters kept as text",
                    filename.c_str(), f_in.size(), f_line.size(), m_outchannel.size(), m_input.size(),
                    f_num - unused_before, m_long_lines, kMaxLineLength);
    return 0;
}

int ConfParse::ParseLine(char* line, int size, int line_num)
{
    (void) size;
    if (strstr(line, "outchannel") != nullptr) {
        return ParseChannelParam(line, line_num);
    }
    if (line[0] == '$') {
        return ParseGlobal(line + 1);
    }
    if (strncmp(line, "input", 5) == 0 || m_undone) {
        PasreInput(line, m_undone, line_num);
        return 0;
    }

    // Only the selector is checked and the action's log found here: the
    // pairs and the action as strings are made when the record is first
    // asked for (RuleList), from the same line.
    int ret = DecodePRIandFilter(line, nullptr, this);
    if (ret == 0) {
        const RuleWord* word = FindRuleWord(RuleAction(line));
        f_line.AppendRead(line_num, m_first_entry + static_cast<size_t>(line_num),
                          word != nullptr ? word->type : UNKNOW_LOG, logpath);
        f_rcur = static_cast<int>(f_line.size()) - 1;
    }
    return ret;
}

line_t ConfParse::FullRule(std::string_view entry, int line_num, const std::string& dir)
{
    // The entry without its line feed, up to a NUL it may hold, as the
    // reading saw it.
    char line[kMaxLineLength + 1];
    size_t len = entry.size() > 0 ? entry.size() - 1 : 0;
    len = std::min(len, kMaxLineLength);
    memcpy(line, entry.data(), len);
    line[len] = '\0';

    line_t rec;
    rec.line_num = line_num;
    // One pair per ";"-separated part as a rule is usually written
    // ("kern.*;mail.none"): reserved, the list is not moved as it grows.
    const char* p = line;
    size_t parts = 1;
    for (; *p != '\0' && !IsBlank(*p); ++p) {
        parts += *p == ';';
    }
    if (p != line) {
        rec.pf.reserve(parts);
    }
    if (DecodePRIandFilter(line, &rec, nullptr) == 0) {
        std::string_view action = RuleAction(line);
        rec.use_flag = 1;
        rec.status = 1;
        const RuleWord* word = FindRuleWord(action);
        if (word != nullptr) {
            rec.log_type = word->type;
            // The directory is that of the last $outchannel line above.
            size_t file_len = strlen(word->file);
            rec.filename.reserve(dir.size() + file_len);
            rec.filename.assign(dir).append(word->file, file_len);
        } else {
            rec.filename.assign(action.data(), action.size());
        }
    }
    return rec;
}

int ConfParse::DecodePRIandFilter(const char* line, line_t* rec, ConfParse* who)
{
    if (line == nullptr || line[0] == '\0' || IsBlank(line[0])) {
        if (rec != nullptr) {
            rec->pf_num = -1;
        }
        return -1;
    }

    const char* p = line;
    bool good = false;
    int count = 0;
    for (;;) {
        // The priority first: after the pair's first "." (a space does not
        // end this search), up to a blank, "," or ";".
        const char* q = p;
        while (*q != '\0' && *q != '.' && *q != '\t') {
            ++q;
        }
        if (*q == '.') {
            ++q;
        }
        // Lines longer than 1023 characters are never parsed, so no name
        // comes near a length worth cutting.
        const char* pri_start = q;
        while (*q != '\0' && *q != '\t' && *q != ' ' && *q != ',' && *q != ';') {
            ++q;
        }
        const char* pri_end = q;
        while (*q == ',' || *q == ';') {
            ++q;
        }

        bool ignorepri = false;
        if (pri_start < pri_end && *pri_start == '!') {
            ++pri_start;
            ignorepri = true;
        }
        const char* decoded = pri_start;
        bool singlpri = false;
        if (decoded < pri_end && *decoded == '=') {
            singlpri = true;
            ++decoded;
        }
        if (DecodeSyslogName(decoded, static_cast<size_t>(pri_end - decoded), syslogPriNames) < 0) {
            if (who != nullptr) {
                who->Complain("unknown priority name \"%.*s\"", static_cast<int>(pri_end - pri_start), pri_start);
            }
            return -1;
        }
        pri_and_fac_t* pair = nullptr;
        if (rec != nullptr) {
            rec->pf.emplace_back();
            pair = &rec->pf.back();
            pair->pri.assign(pri_start, pri_end);
            pair->ignorepri = ignorepri ? 1 : 0;
            pair->singlpri = singlpri ? 1 : 0;
        }

        // Then the facility names, from the start of the pair to the ".".
        while (*p != '\0' && *p != '\t' && *p != ' ' && *p != '.' && *p != ';') {
            const char* name_start = p;
            while (*p != '\0' && *p != '\t' && *p != ' ' && *p != ',' && *p != ';' && *p != '.') {
                ++p;
            }
            size_t name_len = static_cast<size_t>(p - name_start);
            if (DecodeSyslogName(name_start, name_len, syslogFacNames) < 0 &&
                (name_len == 0 || name_start[0] != '*')) {
                if (who != nullptr) {
                    who->Complain("error fac name");
                }
                return -1;
            }
            if (pair != nullptr) {
                if (!pair->fac.empty()) {
                    pair->fac += ",";
                }
                pair->fac.append(name_start, name_len);
            }
            good = true;
            while (*p == ',' || *p == ' ') {
                ++p;
            }
        }

        ++count;
        if (*q == '\0' || IsBlank(*q)) {
            if (rec != nullptr) {
                rec->pf_num = count - 1;
            }
            return good ? 0 : -1;
        }
        p = q;
    }
}

int ConfParse::DecodeSyslogName(const char* name, syslogName_t* table)
{
    if (name == nullptr) {
        return -1;
    }
    return DecodeSyslogName(name, strlen(name), table);
}

int ConfParse::DecodeSyslogName(const char* name, size_t len, syslogName_t* table)
{
    if (name == nullptr || table == nullptr) {
        return -1;
    }
    if (len > 0 && std::isdigit(static_cast<unsigned char>(name[0]))) {
        // A number ends at the first character that is no digit, within the name.
        char digits[kMaxDecodedName + 1];
        size_t n = std::min(len, kMaxDecodedName);
        memcpy(digits, name, n);
        digits[n] = '\0';
        return ToInt(digits);
    }
    char buf[kMaxDecodedName + 1];
    size_t n = 0;
    for (; n < len && name[n] != '\0' && n < kMaxDecodedName; ++n) {
        // The names are ASCII, and the service runs in the C locale, where
        // tolower changes A-Z only; inline, that costs no call per letter.
        char c = name[n];
        buf[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    buf[n] = '\0';
    for (const syslogName_t* row = table; row->c_name != nullptr; ++row) {
        const char* r = row->c_name;
        if (buf[0] != r[0]) {
            continue;
        }
        size_t i = 1;
        while (buf[i] == r[i] && r[i] != '\0') {
            ++i;
        }
        if (buf[i] == r[i]) {
            return row->c_val;
        }
    }
    return -1;
}

LOG_TYPE_LIST ConfParse::getLogtype(char* name)
{
    if (strstr(name, "syslog") != nullptr) {
        return SYS_LOG;
    }
    if (strstr(name, "current") != nullptr) {
        return CURRENT_LOG;
    }
    if (strstr(name, "kernlog") != nullptr) {
        return KERN_LOG;
    }
    if (strstr(name, "userlog") != nullptr) {
        return USER_LOG;
    }
    return UNKNOW_LOG;
}

int ConfParse::ParseChannelParam(char* line, int line_num)
{
    // Fields separated by commas; a run of commas is one separator. Views
    // into the line: only the four fields the record keeps are copied.
    std::string_view fields[kMaxChannelFields];
    size_t count = 0;
    const char* p = line;
    while (*p != '\0' && count < kMaxChannelFields) {
        while (*p == ',') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const char* start = p;
        p = strchrnul(p, ',');
        fields[count++] = std::string_view(start, static_cast<size_t>(p - start));
    }
    if (count < 4) {
        // Without path, size and action there is nothing to model or
        // regenerate: the line stays as text only.
        DebugLog::Debug("ConfParse::ParseChannelParam line %d has %zu fields, kept as text", line_num, count);
        return -1;
    }

    std::string_view path = fields[1];
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) {
        logpath.assign(path.data(), slash + 1);
    }

    if (m_outchannel.empty()) {
        // A rule file names a channel per log: four of them, in one go.
        m_outchannel.reserve(4);
    }
    m_outchannel.emplace_back();
    outchannel_t& channel = m_outchannel.back();
    channel.name.assign(fields[0].data(), fields[0].size());
    channel.type = getLogtype(&channel.name[0]);
    channel.path.assign(path.data(), path.size());
    // The size field ends at a comma or the line's end, where the number
    // ends too.
    channel.size = ToInt(fields[2].data());
    channel.action.assign(fields[3].data(), fields[3].size());
    channel.change_flag = LOG_UNCHANGE;
    channel.line_num = line_num;
    return 0;
}

int ConfParse::ParseGlobal(char* str)
{
    const char* p = str;
    const char* start = p;
    while (*p != '\0' && !IsBlank(*p)) {
        ++p;
    }
    std::string_view word(start, static_cast<size_t>(p - start));
    if (word != "IncludeConfig") {
        return -1;
    }
    while (IsBlank(*p)) {
        ++p;
    }
    start = p;
    while (*p != '\0' && strchr("\t ;\n,", *p) == nullptr) {
        ++p;
    }
    std::string param(start, p);
    DebugLog::Debug("ConfParse::ParseGlobal IncludeConfig %s", param.c_str());
    if (m_include_handler) {
        m_include_handler(param);
    }
    return 0;
}

void ConfParse::PasreInput(const char* p, int& undone, int line_num)
{
    m_pstr += p;
    if (!undone) {
        m_linestart = line_num;
    }
    size_t len = strlen(p);
    if (len == 0 || p[len - 1] != ')') {
        undone = 1;
        return;
    }

    input_t input;
    const std::string& s = m_pstr;
    size_t i = 0;
    while ((i = s.find('=', i)) != std::string::npos) {
        size_t start = i;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(s[start - 1]))) {
            --start;
        }
        std::string name = s.substr(start, i - start);
        size_t v = i + 1;
        std::string value;
        if (v < s.size() && s[v] == '"') {
            size_t close = s.find('"', v + 1);
            if (close == std::string::npos) {
                // An unterminated value: nothing after it can be a parameter.
                break;
            }
            value = s.substr(v + 1, close - v - 1);
            i = close + 1;
        } else {
            // A value without quotes is taken up to a blank or ")" so that a
            // regenerated block still carries it (quoted).
            size_t e = v;
            while (e < s.size() && !IsBlank(s[e]) && s[e] != ')' && s[e] != '\n') {
                ++e;
            }
            value = s.substr(v, e - v);
            i = e;
        }
        if (name.empty()) {
            continue;
        }
        if (name == "type") {
            input.type = value;
        } else {
            input.keymap[name] = value;
        }
    }
    input.linenum = m_linestart;
    input.linend = line_num;
    input.change_flag = LOG_UNCHANGE;
    m_input.push_back(std::move(input));
    m_pstr.clear();
    undone = 0;
}

line_t& ConfParse::GetConf(LOG_TYPE_LIST type)
{
    for (size_t i = 0; i < f_line.size(); ++i) {
        if (f_line.LogType(i) == type) {
            return f_line[i];
        }
    }
    bline = line_t();
    bline.use_flag = 0;
    return bline;
}

int ConfParse::AddConf(line_t line)
{
    // A rule without a pair, or of a log we have no action for, would be
    // written as a line rsyslog refuses.
    if (line.pf.empty()) {
        DebugLog::Error("pf cannot be empty");
        return -1;
    }
    if (outChannle2string(line.log_type).empty()) {
        DebugLog::Error("error log_type:%d", static_cast<int>(line.log_type));
        return -1;
    }
    for (const pri_and_fac_t& pf : line.pf) {
        if (pf.pri.empty()) {
            DebugLog::Error("pri cannot be empty");
            return -1;
        }
        if (pf.fac.empty()) {
            DebugLog::Error("fac cannot be empty");
            return -1;
        }
        if (pf.pri != "*" && DecodeSyslogName(pf.pri.c_str(), syslogPriNames) < 0) {
            DebugLog::Error("error pri:%s", pf.pri.c_str());
            return -1;
        }
        if (pf.fac != "*" && DecodeSyslogName(pf.fac.c_str(), syslogFacNames) < 0) {
            DebugLog::Error("error fac:%s", pf.fac.c_str());
            return -1;
        }
    }
    line.pf_num = static_cast<int>(line.pf.size()) - 1;
    line.use_flag = 1;
    line.change_flag = LOG_ADD;
    line.conftemplate = kDefaultTemplate;
    f_line.push_back(line);
    return 0;
}

int ConfParse::GetInputValue(const std::string* type, const std::string* key, std::string* value)
{
    if (type == nullptr || key == nullptr || value == nullptr) {
        return -1;
    }
    for (const input_t& input : m_input) {
        if (input.type != *type) {
            continue;
        }
        auto it = input.keymap.find(*key);
        if (it != input.keymap.end()) {
            *value = it->second;
            return 0;
        }
    }
    return -1;
}

int ConfParse::SetInputValue(const std::string* type, const std::string* key, const std::string* value)
{
    if (type != nullptr && key != nullptr && value != nullptr) {
        for (input_t& input : m_input) {
            if (input.type != *type) {
                continue;
            }
            auto it = input.keymap.find(*key);
            if (it != input.keymap.end()) {
                it->second = *value;
                input.change_flag = LOG_CAHNGED;
                return WriteConf();
            }
        }
    }
    DebugLog::Debug("ConfParse::not find type or key");
    return -1;
}

int ConfParse::AddInputConf(input_t* input)
{
    if (input == nullptr) {
        return -1;
    }
    input->change_flag = LOG_ADD;
    m_input.push_back(*input);
    return WriteConf();
}

int ConfParse::DelInputConf(std::string* type)
{
    if (type == nullptr) {
        return -1;
    }
    for (input_t& input : m_input) {
        if (input.type == *type) {
            input.change_flag = LOG_DEL;
            return WriteConf();
        }
    }
    return -1;
}

int ConfParse::setChannelParam(LOG_TYPE_LIST type, int size)
{
    for (outchannel_t& channel : m_outchannel) {
        if (channel.type == type) {
            channel.size = size;
            channel.change_flag = LOG_CAHNGED;
            return 0;
        }
    }
    return -1;
}

std::string ConfParse::outChannle2string(LOG_TYPE_LIST type)
{
    switch (type) {
    case KERN_LOG:
        return ":omfile:$kernlog";
    case USER_LOG:
        return ":omfile:$userlog";
    case SYS_LOG:
        return ":omfile:$syslog";
    case CURRENT_LOG:
        return ":omfile:$currentlog";
    default:
        return std::string();
    }
}

void ConfParse::line2String(line_s& line, std::string& str)
{
    for (size_t i = 0; i < line.pf.size(); ++i) {
        const pri_and_fac_t& pf = line.pf[i];
        if (i > 0) {
            str += ";";
        }
        str += pf.fac;
        str += ".";
        // "!" goes back in front of the priority: without it "all but info"
        // would turn into "info and above".
        if (pf.ignorepri && (pf.pri.empty() || pf.pri[0] != '!')) {
            str += "!";
        }
        str += pf.pri;
    }
    str += "\t";
    str += outChannle2string(line.log_type);
    str += ";";
    str += line.conftemplate.empty() ? kDefaultTemplate : line.conftemplate;
    str += "\n";
}

int ConfParse::Channel2string(outchannel_t& channel, std::string& str)
{
    str = channel.name + "," + channel.path + "," + std::to_string(channel.size) + "," + channel.action + "\n";
    return 0;
}

void ConfParse::GenInputStr(std::vector<std::string>& str, const input_t* input)
{
    std::vector<std::string> pieces;
    pieces.push_back("input(type=\"" + input->type + "\"");
    for (const auto& kv : input->keymap) {
        pieces.push_back("\n\t" + kv.first + "=\"" + kv.second + "\"");
    }
    pieces.back() += ")\n";
    DebugLog::Debug("ConfParse::GenInputStr str:");
    for (const std::string& piece : pieces) {
        DebugLog::Debug("%s", piece.c_str());
        str.push_back(piece);
    }
}

// Applies the input-block changes in block order. A removal or an addition
// ends the pass, as does a block that cannot be changed in place; an applied
// change is cleared, a change not reached stays pending.
void ConfParse::WirteInput(Plan& plan)
{
    for (size_t b = 0; b < m_input.size(); ++b) {
        input_t& input = m_input[b];
        if (input.change_flag == LOG_UNCHANGE) {
            continue;
        }
        bool range_ok = plan.Valid(input.linenum) && plan.Valid(input.linend) && input.linenum <= input.linend;
        if (input.change_flag == LOG_DEL) {
            if (range_ok) {
                for (int i = input.linenum; i <= input.linend; ++i) {
                    plan.slots[i].state = Plan::REMOVE;
                }
                plan.removed_input = static_cast<int>(b);
            }
            input.change_flag = LOG_UNCHANGE;
            return;
        }
        if (input.change_flag == LOG_ADD) {
            plan.added_input = static_cast<int>(b);
            plan.added_first = static_cast<int>(plan.tail.size());
            GenInputStr(plan.tail, &input);
            input.change_flag = LOG_UNCHANGE;
            return;
        }
        if (input.change_flag == LOG_CAHNGED) {
            std::vector<std::string> pieces;
            GenInputStr(pieces, &input);
            input.change_flag = LOG_UNCHANGE;
            // The block is replaced piece for line; one laid out otherwise
            // (say, on one line) is left as it is.
            if (!range_ok || pieces.size() != static_cast<size_t>(input.linend - input.linenum + 1)) {
                DebugLog::Debug("error config");
                return;
            }
            for (size_t k = 0; k < pieces.size(); ++k) {
                Plan::Slot& slot = plan.slots[input.linenum + k];
                slot.state = Plan::REPLACE;
                slot.text = pieces[k];
            }
            continue;
        }
        DebugLog::Debug("error change_flag:%d", static_cast<int>(input.change_flag));
        input.change_flag = LOG_UNCHANGE;
    }
}

std::string ConfParse::GenConfText() const
{
    // The pending changes are applied to a copy: the plan that renders them
    // moves the records it places.
    ConfParse work(*this);
    work.m_written_handler = nullptr;
    return work.ApplyPending();
}

std::string ConfParse::ApplyPending()
{
    ApplyPlan();
    return f_in.text();
}

void ConfParse::ApplyPlan()
{
    Plan plan(f_in.size());

    // Rules. Only a changed rule can end up elsewhere than RuleAnchor says,
    // so only changed rules keep their anchor here.
    // A record that was never made full was never changed either.
    std::vector<std::pair<size_t, Plan::Anchor>> rule_at;
    for (size_t r = 0; r < f_line.size(); ++r) {
        line_t* full = f_line.FullOrNull(r);
        if (full == nullptr || full->change_flag == LOG_UNCHANGE) {
            continue;
        }
        line_t& line = *full;
        rule_at.emplace_back(r, plan.RuleAnchor(line));
        Plan::Anchor& at = rule_at.back().second;
        switch (line.change_flag) {
        case LOG_CAHNGED: {
            if (outChannle2string(line.log_type).empty()) {
                // Regenerating would drop the action we cannot write back.
                DebugLog::Debug("ConfParse::WriteConf rule of line %d has no action of ours, kept", line.line_num);
                break;
            }
            std::string text;
            line2String(line, text);
            if (line.status == 0) {
                // Its line was removed by an earlier write: it goes back
                // where it was.
                if (plan.Valid(line.line_num)) {
                    std::vector<std::string>& pre = plan.slots[line.line_num].pre;
                    at.where = Plan::Anchor::PRE;
                    at.k = static_cast<int>(pre.size());
                    pre.push_back(text);
                } else {
                    at.where = Plan::Anchor::TAIL;
                    at.k = static_cast<int>(plan.tail.size());
                    plan.tail.push_back(text);
                }
            } else if (plan.Valid(line.line_num)) {
                Plan::Slot& slot = plan.slots[line.line_num];
                slot.state = Plan::REPLACE;
                slot.text = text;
            } else {
                DebugLog::Debug("ConfParse::WriteConf no line %d to change", line.line_num);
                break;
            }
            line.status = 1;
            break;
        }
        case LOG_ADD: {
            std::string text;
            line2String(line, text);
            DebugLog::Debug("add:%s", text.c_str());
            at.where = Plan::Anchor::TAIL;
            at.k = static_cast<int>(plan.tail.size());
            plan.tail.push_back(text);
            line.status = 1;
            break;
        }
        case LOG_DEL:
            if (line.status && plan.Valid(line.line_num)) {
                DebugLog::Debug("del: %s", std::string(f_in[line.line_num]).c_str());
                plan.slots[line.line_num].state = Plan::REMOVE;
            }
            line.status = 0;
            break;
        default:
            DebugLog::Debug("error use_flag:%d", static_cast<int>(line.change_flag));
            break;
        }
        line.change_flag = LOG_UNCHANGE;
    }

    // Input blocks: where each one starts and ends before the write.
    std::vector<Plan::Anchor> first_at(m_input.size()), last_at(m_input.size());
    for (size_t b = 0; b < m_input.size(); ++b) {
        const input_t& input = m_input[b];
        if (plan.Valid(input.linenum) && plan.Valid(input.linend)) {
            first_at[b] = {Plan::Anchor::OWN, input.linenum, 0};
            last_at[b] = {Plan::Anchor::OWN, input.linend, 0};
        }
    }
    WirteInput(plan);
    if (plan.added_input >= 0) {
        first_at[plan.added_input] = {Plan::Anchor::TAIL, 0, plan.added_first};
        last_at[plan.added_input] = {Plan::Anchor::TAIL, 0, static_cast<int>(plan.tail.size()) - 1};
    }

    // Output channels: replacements move nothing.
    for (outchannel_t& channel : m_outchannel) {
        if (channel.change_flag != LOG_CAHNGED) {
            continue;
        }
        if (plan.Valid(channel.line_num) && plan.StateOf(channel.line_num) != Plan::REMOVE) {
            Plan::Slot& slot = plan.slots[channel.line_num];
            Channel2string(channel, slot.text);
            slot.state = Plan::REPLACE;
        }
        channel.change_flag = LOG_UNCHANGE;
    }

    // The new entries, laid into a new buffer: the kept ones as they were,
    // the changed ones in their places. A write that changes nothing keeps
    // the buffer it has.
    if (plan.Layout() || !plan.slots.empty() || !plan.tail.empty()) {
        size_t bytes = f_in.text().size();
        for (const auto& entry : plan.slots) {
            for (const std::string& text : entry.second.pre) {
                bytes += text.size();
            }
            bytes += entry.second.text.size();
        }
        for (const std::string& text : plan.tail) {
            bytes += text.size();
        }
        ConfLines out;
        out.Reserve(static_cast<size_t>(plan.tail_start) + plan.tail.size(), bytes);
        size_t next = 0;
        for (auto& entry : plan.slots) {
            size_t i = static_cast<size_t>(entry.first);
            Plan::Slot& slot = entry.second;
            for (; next < i; ++next) {
                out.AppendEntry(f_in[next]);
            }
            for (const std::string& text : slot.pre) {
                out.AppendEntry(text);
            }
            if (slot.state == Plan::KEEP) {
                out.AppendEntry(f_in[i]);
            } else if (slot.state == Plan::REPLACE) {
                out.AppendEntry(slot.text);
            }
            next = i + 1;
        }
        for (; next < f_in.size(); ++next) {
            out.AppendEntry(f_in[next]);
        }
        for (const std::string& text : plan.tail) {
            out.AppendEntry(text);
        }
        f_in.Swap(out);
    }

    // Where each old position went.
    size_t changed = 0;
    for (size_t r = 0; r < f_line.size(); ++r) {
        line_t* full = f_line.FullOrNull(r);
        if (full == nullptr) {
            // In its line, which the write kept as it was.
            f_line.MoveRead(r, [&plan](int old) { return plan.Valid(old) ? plan.Moved(old, true) : old; });
            continue;
        }
        line_t& line = *full;
        if (changed < rule_at.size() && rule_at[changed].first == r) {
            line.line_num = plan.Resolve(rule_at[changed].second, line.line_num);
            ++changed;
        } else {
            line.line_num = plan.Resolve(plan.RuleAnchor(line), line.line_num);
        }
    }
    for (outchannel_t& channel : m_outchannel) {
        if (plan.Valid(channel.line_num)) {
            channel.line_num = plan.Moved(channel.line_num, true);
        }
    }
    for (size_t b = 0; b < m_input.size(); ++b) {
        m_input[b].linenum = plan.Resolve(first_at[b], m_input[b].linenum);
        m_input[b].linend = plan.Resolve(last_at[b], m_input[b].linend);
    }
    // A removed block is gone from the file, so it is gone from the model.
    if (plan.removed_input >= 0) {
        m_input.erase(m_input.begin() + plan.removed_input);
    }
}

void ConfParse::SetWrittenHandler(WrittenHandler handler) { m_written_handler = std::move(handler); }

void ConfParse::TakeWritten(const std::string& text)
{
    ConfParse fresh;
    fresh.filename = filename;
    (void) fresh.ReadConfText(text);
    fresh.m_include_handler = std::move(m_include_handler);
    fresh.m_written_handler = std::move(m_written_handler);
    *this = std::move(fresh);
}

int ConfParse::WriteConf(std::string* written_text)
{
    ApplyPlan();
    const std::string& text = f_in.text();
    if (filename.empty()) {
        DebugLog::Debug("open fail:%s", filename.c_str());
        return -1;
    }
    DebugLog::Debug("ConfParse::WriteConf %s: %zu lines, %zu bytes", filename.c_str(), f_in.size(), text.size());
    struct stat written;
    if (WriteFileAtomicStat(WriteTarget(filename), text, 0644, &written) != 0) {
        DebugLog::Debug("open fail:%s", filename.c_str());
        return -1;
    }
    if (m_written_handler) {
        m_written_handler(FileStamp::FromStat(filename, written));
    }
    if (written_text != nullptr) {
        *written_text = text;
    }
    return 0;
}

void ConfParse::PrintConfile()
{
    if (DebugLog::getLogLevel() < MMI_LOG_DEBUG) {
        return;
    }
    // One line per file, whatever its size: a line per rule made a large
    // file's reading as slow as the logger.
    DebugLog::Debug("file:%s logpath:%s f_num:%d rules:%zu (%zu in use) channels:%zu", filename.c_str(),
                    logpath.c_str(), f_num, f_line.size(), f_line.InUse(), m_outchannel.size());
}

void ConfParse::PrintInput()
{
    if (DebugLog::getLogLevel() < MMI_LOG_DEBUG) {
        return;
    }
    size_t keys = 0;
    for (const input_t& input : m_input) {
        keys += input.keymap.size();
    }
    DebugLog::Debug("ConfParse::PrintInput %zu input blocks, %zu settings", m_input.size(), keys);
}

void ConfParse::Complain(const char* format, ...)
{
    if (++m_complaints > kComplaintsShown || DebugLog::getLogLevel() < MMI_LOG_ERR) {
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugLog::Error("%s", text);
}
