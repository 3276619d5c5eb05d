#ifndef KORVANE_CONFPARSE_H
#define KORVANE_CONFPARSE_H

#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ConfTypes.h"
#include "FileStamp.h"

// One row of a syslog name table; a row whose c_name is null ends the table.
// A c_val below 0 means "unknown"; the values are only compared with 0.
typedef struct syslogName_s {
    int c_val;
    const char* c_name;
} syslogName_t;

extern syslogName_t syslogPriNames[];
extern syslogName_t syslogFacNames[];

// One facility/priority pair of a rule's selector ("mail,news.=info").
typedef struct pri_and_fac_s {
    std::string pri;    // as written, a leading "!" removed, a leading "=" kept
    std::string fac;    // the facility names of the pair joined by ","
    int ignorepri = 0;  // 1 when the priority was written "!pri"
    int singlpri = 0;   // 1 when the priority was written "=pri"
} pri_and_fac_t;

// One rule line: selector, blanks, action.
typedef struct line_s {
    LOG_TYPE_LIST log_type = UNKNOW_LOG;  // UNKNOW_LOG when the action names no log of ours
    int line_num = 0;                     // index of its text in f_in
    int pf_num = 0;                       // index of the last pair; -1 for an empty selector
    std::vector<pri_and_fac_t> pf;
    std::string filename;                 // log file path of a known log, else the action as read
    int use_flag = 0;                     // 1 for a parsed or added rule
    LOG_CHANGE_FLAG change_flag = LOG_UNCHANGE;
    int status = 0;                       // 1 while the rule's line is in the file
    std::string conftemplate;             // template of a generated line; empty: "TalvexTemplate"
} line_t;

// One input(...) block.
typedef struct input_s {
    std::string type;                            // value of its "type" parameter
    std::map<std::string, std::string> keymap;   // every other parameter, by name
    int linenum = 0;                             // index of its first line in f_in
    int linend = 0;                              // index of its last line (the one ending in ")")
    LOG_CHANGE_FLAG change_flag = LOG_UNCHANGE;
} input_t;

// One "$outchannel name,path,size,action" line.
typedef struct outchannel_s {
    LOG_TYPE_LIST type = UNKNOW_LOG;  // log the channel serves, from its name
    std::string name;                 // everything before the first comma ("$outchannel kernlog")
    std::string path;
    int size = 0;                     // bytes
    std::string action;
    LOG_CHANGE_FLAG change_flag = LOG_UNCHANGE;
    int line_num = 0;
} outchannel_t;

// The entries of a file as read: entry i is the text of line i with its line
// feed (one is appended to a last line without one), or, once a write put
// generated pieces in, the piece that stands in for a line. All entries are
// held in one buffer that is the file's text, one after another, with where
// each starts: a line costs its bytes and one offset, not a string of its
// own, and the text a write writes is the buffer itself.
class ConfLines {
public:
    // Iterates the entries as strings (a copy each: for tests and dumps).
    class const_iterator {
    public:
        const_iterator(const ConfLines* lines, size_t index) : m_lines(lines), m_index(index) {}
        std::string operator*() const { return std::string((*m_lines)[m_index]); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const ConfLines* m_lines;
        size_t m_index;
    };
    using iterator = const_iterator;
    using value_type = std::string;

    size_t size() const { return m_starts.size() - 1; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](size_t i) const
    {
        return std::string_view(m_text.data() + m_starts[i], m_starts[i + 1] - m_starts[i]);
    }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    // Every entry, one after another: the file's text.
    const std::string& text() const { return m_text; }

    // Appends the lines of `bytes` (taken over when there are no entries
    // yet), a line feed added to a last line without one; `lines` is how
    // many there are, for the room.
    void AppendLines(std::string&& bytes, size_t lines);
    // Appends one entry as it is.
    void AppendEntry(std::string_view entry);
    void Reserve(size_t entries, size_t bytes);
    void Swap(ConfLines& other);
    // The buffer, for a reader that parses its lines in place and puts back
    // every byte it changes.
    char* MutableData() { return &m_text[0]; }
    size_t Start(size_t i) const { return m_starts[i]; }

private:
    std::string m_text;
    std::vector<size_t> m_starts{0};
};

bool operator==(const ConfLines& lines, const std::vector<std::string>& entries);

// The rule records of one file, in file order. A rule as read costs a small
// record: where its line is, its log and the directory its action was read
// under. The full record (its pairs and its action as strings) is made from
// its line the first time it is asked for and kept from then on, so that a
// caller may change it in place and find it changed; indexing, iterating and
// back() hand out full records, LogType() and InUse() make none. A large
// file of rules the service never edits thus costs a few bytes a rule
// beyond its text.
//
// A list reads the lines it is bound to (Bind); its reader binds it to its
// own lines, also after a copy or a move.
class RuleList {
public:
    template <typename List, typename Record>
    class Iterator {
    public:
        Iterator(List* list, size_t index) : m_list(list), m_index(index) {}
        Record& operator*() const { return (*m_list)[m_index]; }
        Record* operator->() const { return &(*m_list)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        List* m_list;
        size_t m_index;
    };
    using iterator = Iterator<RuleList, line_t>;
    using const_iterator = Iterator<const RuleList, const line_t>;
    using value_type = line_t;

    size_t size() const { return m_briefs.size(); }
    bool empty() const { return m_briefs.empty(); }
    line_t& operator[](size_t i) { return Full(i); }
    const line_t& operator[](size_t i) const { return Full(i); }
    line_t& back() { return Full(size() - 1); }
    const line_t& back() const { return Full(size() - 1); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Appends a full record.
    void push_back(const line_t& line);
    void pop_back();
    void reserve(size_t records) { m_briefs.reserve(records); }
    void clear();

    // The log of record i, without making its full record.
    LOG_TYPE_LIST LogType(size_t i) const;
    // How many records have use_flag set, without making any.
    size_t InUse() const;
    // Whether record i was made full (asked for, changed or appended).
    bool IsFull(size_t i) const { return m_briefs[i].full != 0; }

    // Appends the small record of a rule read from entry `entry` of the
    // bound lines (`line_num` within its reading) whose action names log
    // `type`, read under directory `dir`.
    void AppendRead(int line_num, size_t entry, LOG_TYPE_LIST type, const std::string& dir);
    // Record i when it is full, else null.
    line_t* FullOrNull(size_t i);
    // The line number of record i, and its new place: a record that is not
    // full follows its unchanged line (`moved` maps an old entry to its new
    // one).
    template <typename Moved>
    void MoveRead(size_t i, Moved&& moved)
    {
        Brief& brief = m_briefs[i];
        brief.line_num = moved(brief.line_num);
        brief.entry = static_cast<uint32_t>(moved(static_cast<int>(brief.entry)));
    }
    void Bind(const ConfLines* lines) { m_lines = lines; }

private:
    struct Brief {
        int line_num;
        uint32_t entry;  // of the bound lines
        uint32_t dir;    // index in m_dirs
        uint8_t log_type;
        uint8_t full;  // the record is in m_full
    };
    line_t& Full(size_t i) const;

    std::vector<Brief> m_briefs;
    // The full records, by index: nodes, so that a record handed out stays
    // where it is while others are made or appended.
    mutable std::map<size_t, line_t> m_full;
    // The directories rules were read under, each once in a row.
    std::vector<std::string> m_dirs;
    const ConfLines* m_lines = nullptr;
};

// The data of a reader (ConfParse), copied and moved as a whole.
struct ConfParseData {
    // Receives the file pattern of every "$IncludeConfig pattern" line read
    // (the configuration set queues the files it names).
    using IncludeHandler = std::function<void(std::string& pattern)>;
    // Receives the stamp of the file each successful WriteConf wrote.
    using WrittenHandler = std::function<void(const FileStamp& written)>;

    int f_num = 0;                 // lines ParseLine could not use (diagnostic only)
    int f_rcur = 0;                // index in f_line of the last rule read
    int f_wcur = 0;                // always 0; named by the board's interface, unused here
    std::string filename;          // set only when the file was opened for reading
    std::string logpath;           // directory (with "/") of the last $outchannel path read
    ConfLines f_in;                // every line as read, "\n" appended; index = line number
    RuleList f_line;               // rule records, in file order
    std::vector<input_t> m_input;  // input blocks, in file order
    line_t bline;                  // returned by GetConf when nothing matches
    std::vector<outchannel_t> m_outchannel;

protected:
    // The input block open across lines while a file is read; ReadConfText
    // starts it afresh for every file, so a block left open by one file
    // never swallows the next one.
    int m_undone = 0;
    std::string m_pstr;
    int m_linestart = 0;
    IncludeHandler m_include_handler;
    WrittenHandler m_written_handler;
    int m_complaints = 0;
    int m_long_lines = 0;
    // The entry of f_in the current reading's first line is.
    size_t m_first_entry = 0;
};

// One rsyslog configuration file: the exact text of every line as read (f_in)
// and a model of the lines the service edits (rules, $outchannel lines,
// input blocks). Everything it does not model is written back byte for byte.
//
// Filled once by ReadConf, changed through the record operations, written by
// WriteConf. Copies are independent. One thread at a time; readers on two
// threads share nothing.
//
// The data members are public: the configuration set (ConfParseList) reads
// filename, logpath and the records and marks channel changes itself.
class ConfParse : public ConfParseData {
public:
    ConfParse();
    virtual ~ConfParse();
    // Spelled out: the virtual destructor would otherwise leave the class
    // without moves, and the configuration set would copy every reader, its
    // lines and records, each time its list of readers grows. Each points
    // the copy's rule list at the copy's own lines.
    ConfParse(const ConfParse& other);
    ConfParse& operator=(const ConfParse& other);
    ConfParse(ConfParse&& other) noexcept;
    ConfParse& operator=(ConfParse&& other) noexcept;

    // Reads the whole file. -1 ("open fail:%s") when it cannot be read; the
    // object then stays empty and filename is not set.
    int ReadConf(const char* file);
    // ReadConf that also stamps the file as it opens it (FileStamp::ReadStamped).
    // `file` is no longer used once the text is parsed: the include handler
    // may move the storage it points into.
    int ReadConf(const char* file, FileStamp* stamp);
    // Reads `text` as the content of a file; filename is left as it is.
    // Always 0.
    int ReadConfText(const std::string& text);

    // First rule of `type`; when there is none, bline with use_flag 0.
    // The caller may change the record in place.
    line_t& GetConf(LOG_TYPE_LIST type);
    // Checks the record's pairs and appends it marked LOG_ADD (written by
    // the next WriteConf). -1 with nothing added when a pair is invalid.
    int AddConf(line_t line);

    // Value of `key` in the first block of `type` that has it; 0, or -1.
    int GetInputValue(const std::string* type, const std::string* key, std::string* value);
    // These three change the model and write the file at once.
    int SetInputValue(const std::string* type, const std::string* key, const std::string* value);
    int AddInputConf(input_t* input);  // marks *input LOG_ADD too
    int DelInputConf(std::string* type);

    // Gives the first channel of `type` the size in bytes, written by the
    // next WriteConf. -1 when no channel serves that log.
    int setChannelParam(LOG_TYPE_LIST type, int size);

    // The file text with every pending change applied. Renders only: the
    // model is left as it is, its changes still pending.
    std::string GenConfText() const;
    // Applies every pending change to f_in and returns the file text; the
    // records then match the new text (their positions follow it).
    std::string ApplyPending();
    // ApplyPending, then replaces the file crash-safely (same mode). 0 when
    // written: *written_text (when given) gets the bytes written and the
    // written handler the file's stamp as written. -1 when it could not be
    // (the model is changed all the same).
    int WriteConf(std::string* written_text = nullptr);
    // The model becomes what `text`, the bytes just written to the file,
    // parse into, as a reading of the file would make it, without reading
    // the file; the include handler is not called (the files the text
    // includes were queued when it was read).
    void TakeWritten(const std::string& text);
    // Installs the receiver of the stamp of the file each successful
    // WriteConf wrote, for an owner that keeps the stamps of what it read
    // (empty: none). A copy of the reader gets the receiver too.
    void SetWrittenHandler(WrittenHandler handler);

    // The model to the diagnostic log at Debug level.
    void PrintConfile();
    // Named by the board's interface; unused here.
    void PrintInput();

    // Installs the receiver of the $IncludeConfig patterns this reader reads
    // from now on (empty: none). A copy of the reader gets the receiver too.
    void SetIncludeHandler(IncludeHandler handler);

private:
    // ReadConfText over bytes it may take over.
    int ReadOwnedText(std::string&& text);
    // Applies every pending change to f_in (ApplyPending without the copy).
    void ApplyPlan();
    void ResetOpenBlock();
    int ParseLine(char* line, int size, int line_num);
    int ParseGlobal(char* str);
    int ParseChannelParam(char* line, int line_num);
    LOG_TYPE_LIST getLogtype(char* name);
    // Checks the selector of a rule line and builds its pairs into *rec
    // when given; a fault is told to `who` when given.
    static int DecodePRIandFilter(const char* line, line_t* rec, ConfParse* who);
    static int DecodeSyslogName(const char* name, syslogName_t* table);
    static int DecodeSyslogName(const char* name, size_t len, syslogName_t* table);
    friend class RuleList;
    // The full record of a rule line read under `dir`, as a reading makes it.
    static line_t FullRule(std::string_view entry, int line_num, const std::string& dir);
    void PasreInput(const char* p, int& undone, int line_num);

    void line2String(line_s& line, std::string& str);
    std::string outChannle2string(LOG_TYPE_LIST type);
    int Channel2string(outchannel_t& channel, std::string& str);
    void GenInputStr(std::vector<std::string>& str, const input_t* input);
    struct Plan;
    void WirteInput(Plan& plan);

    // A reading's diagnostics are a summary, not a line per rule line: the
    // first few complaints are written, the rest only counted, and the end
    // of the reading says how many lines were kept as text.
    void Complain(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

#endif
