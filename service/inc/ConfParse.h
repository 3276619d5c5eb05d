#ifndef KORVANE_CONFPARSE_H
#define KORVANE_CONFPARSE_H

#include <functional>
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
class ConfParse {
public:
    // Receives the file pattern of every "$IncludeConfig pattern" line read
    // (the configuration set queues the files it names).
    using IncludeHandler = std::function<void(std::string& pattern)>;

    ConfParse();
    virtual ~ConfParse();
    // Spelled out: the virtual destructor would otherwise leave the class
    // without moves, and the configuration set would copy every reader, its
    // lines and records, each time its list of readers grows.
    ConfParse(const ConfParse&) = default;
    ConfParse& operator=(const ConfParse&) = default;
    ConfParse(ConfParse&&) = default;
    ConfParse& operator=(ConfParse&&) = default;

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
    // Receives the stamp of the file each successful WriteConf wrote, for an
    // owner that keeps the stamps of what it read (empty: none). A copy of
    // the reader gets the receiver too.
    using WrittenHandler = std::function<void(const FileStamp& written)>;
    void SetWrittenHandler(WrittenHandler handler);

    // The model to the diagnostic log at Debug level.
    void PrintConfile();
    // Named by the board's interface; unused here.
    void PrintInput();

    // Installs the receiver of the $IncludeConfig patterns this reader reads
    // from now on (empty: none). A copy of the reader gets the receiver too.
    void SetIncludeHandler(IncludeHandler handler);

    int f_num;                  // lines ParseLine could not use (diagnostic only)
    int f_rcur;                 // index in f_line of the rule being filled while reading
    int f_wcur;                 // always 0; named by the board's interface, unused here
    std::string filename;       // set only when the file was opened for reading
    std::string logpath;        // directory (with "/") of the last $outchannel path read
    ConfLines f_in;             // every line as read, "\n" appended; index = line number
    std::vector<line_t> f_line;         // rule records, in file order
    std::vector<input_t> m_input;       // input blocks, in file order
    line_t bline;                       // returned by GetConf when nothing matches
    std::vector<outchannel_t> m_outchannel;

private:
    // ReadConfText over bytes it may take over.
    int ReadOwnedText(std::string&& text);
    // Applies every pending change to f_in (ApplyPending without the copy).
    void ApplyPlan();
    void ResetOpenBlock();
    int ParseLine(char* line, int size, int line_num);
    int ParseGlobal(char* str);
    int ParseFilename(char* str, std::string& name);
    int ParseChannelParam(char* line, int line_num);
    void setLogtype(line_t& line);
    LOG_TYPE_LIST getLogtype(char* name);
    int DecodePRIandFilter(char* line);
    int DecodeSyslogName(const char* name, syslogName_t* table);
    void NewLine();
    void PasreInput(const char* p, int& undone, int line_num);

    void line2String(line_s& line, std::string& str);
    std::string outChannle2string(LOG_TYPE_LIST type);
    int Channel2string(outchannel_t& channel, std::string& str);
    void GenInputStr(std::vector<std::string>& str, const input_t* input);
    struct Plan;
    void WirteInput(Plan& plan);

    // The input block open across lines while a file is read; ReadConfText
    // starts it afresh for every file, so a block left open by one file
    // never swallows the next one.
    int m_undone = 0;
    std::string m_pstr;
    int m_linestart = 0;
    IncludeHandler m_include_handler;
    WrittenHandler m_written_handler;

    // A reading's diagnostics are a summary, not a line per rule line: the
    // first few complaints are written, the rest only counted, and the end
    // of the reading says how many lines were kept as text.
    void Complain(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int m_complaints = 0;
    int m_long_lines = 0;
};

#endif
