#ifndef KORVANE_LOGROTATEPARSE_H
#define KORVANE_LOGROTATEPARSE_H

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileStamp.h"

// The parameter kinds of a rotation entry.
typedef enum {
    COMPRESS = 0,
    SIZE = 1,
    ROTATE = 2,
    ENCRYTED = 3,
    NOTYPE = 4,  // no parameter: looks a path up alone
} PARAM_TYPE_LIST;

// One log path of a logrotate file.
typedef struct param_s {
    // The path line's text from its first "/" to the end of the line.
    std::string path;
    // The parameter lines of the path's block, each exactly as read
    // (indentation included) or as generated.
    std::vector<std::string> param;
    // Block number: adjacent entries with the same number share one block.
    int num = 0;

    // Lines the model does not interpret (blank and comment lines, stray text
    // between blocks), kept as read and written back right before this
    // entry's path line, so that a rewrite loses none of them.
    std::vector<std::string> before;
    // The block's "{" and "}" lines as read; a generated block uses the bare
    // braces.
    std::string open_line = "{";
    std::string close_line = "}";
    // A path line that opens its block itself ("/var/log/x {") is kept with
    // the following lines up to its "}" as they are: `body` holds those lines
    // and `close_line` the "}" line. Such an entry has no parameters of its
    // own when read.
    std::vector<std::string> body;
} param_t;

// One logrotate configuration file as a list of log paths, each with the
// parameter lines of its block. The configuration manager owns two of them
// (single log files, whole log directories), reads each once when it is
// created and uses it from the command thread only; every change rewrites the
// file crash-safe and the model becomes what was written, without reading
// the file again.
//
// Only this subset of logrotate's syntax is modelled: each path on a line of
// its own, "{" and "}" on lines of their own, one parameter per line. Any
// other text is kept as read.
class LogrotateParse {
public:
    LogrotateParse();
    virtual ~LogrotateParse();

    // Reads the file and appends its entries to the model; `m_filepath`
    // becomes the file's name. 0, or -1 (model unchanged) when the name is
    // null or the file cannot be read.
    int LogrotateRead(const char* filename);
    // LogrotateRead that also stamps the file as it opens it
    // (FileStamp::ReadStamped); *stamp is set whatever the result, a null
    // name aside.
    int LogrotateRead(const char* filename, FileStamp* stamp);
    // Writes the model to `m_filepath`; the model becomes what the bytes
    // written parse into, and the written handler gets the file's stamp as
    // written. 0, or -1 (file unchanged, the model read from it again) when
    // the file cannot be written.
    int LogrotateWrite();
    // Receives the stamp of every file this model writes, for an owner that
    // keeps the stamps of what it read (empty: none).
    using WrittenHandler = std::function<void(const FileStamp& written)>;
    void SetWrittenHandler(WrittenHandler handler) { m_written_handler = std::move(handler); }
    // Empties the model and reads `m_filepath` again.
    void Flash();
    // The model becomes what a new model reading `path` (stamped as
    // LogrotateRead does) would be, its handler aside; the strings and lists
    // it holds are used again for the new entries, so that a file read again
    // after a small change costs next to no allocation. 0, or -1 (the model
    // empty, as a new one whose reading failed) when it cannot be read.
    int ReadAgain(const std::string& path, FileStamp* stamp);

    // Appends "<word>:<value>\n" for `type` of `*path` to `*rsp` (":notype\n"
    // for NOTYPE when the path has an entry). Returns the entry that
    // answered, or the end of `m_param`.
    std::vector<param_t>::iterator GetLogrotateStatus(std::string* path, PARAM_TYPE_LIST type,
                                                      std::string* rsp);
    // GetLogrotateStatus for each kind in turn, the path taken as it is.
    void AppendStatuses(std::string_view path, std::initializer_list<PARAM_TYPE_LIST> types, std::string* rsp);
    // Sets (num >= 0) or removes (num < 0) the parameter of `type` for
    // `*path`; the changed path moves to a block of its own at the end of the
    // file. A path without an entry gets a new block when there is a line to
    // write. 0, or -1 for a kind without parameter or a failed write.
    int SetLogrotateStatus(std::string* path, PARAM_TYPE_LIST type, int num);
    // Appends a copy of `*param` as a block of its own, then writes.
    int AddLogrotateConf(const param_t* param);
    // Removes every entry of `*path` (none is fine), then writes. Named by
    // the board's interface; unused here.
    int DelLogrotateConf(std::string* path);
    // Gives `*destpath` an entry with the parameters of the last entry of
    // `*sourcepath`. 0 when done or when `*destpath` already has an entry
    // (nothing changes then); -1 when `*sourcepath` has none or the write
    // fails (WriteFailed tells which).
    int CopyConf(const std::string* sourcepath, const std::string* destpath);
    // CopyConf for every (source, destination) pair in order, then every
    // entry of each path in `drop` removed, with one write of the file for
    // all of it: a crash leaves the file as it was or with every change.
    // Minus the number of sources without an entry, and -1 more when the
    // write fails.
    int CopyConfs(const std::vector<std::pair<std::string, std::string>>& copies,
                  const std::vector<std::string>& drop = {});

    // The search word of a kind (num == -2) or the text of its parameter line
    // for the value `num`; empty for "none".
    static void TypeToString(PARAM_TYPE_LIST type, int num, std::string& find_para);
    // The kind a parameter text begins with. Named by the board's
    // interface; unused here.
    static PARAM_TYPE_LIST StringToType(const char* str);

    // Writes the model to the diagnostic log at Debug level.
    void PrintLogrotate();

    // The pure halves of reading and writing, for tests and tools: parse
    // file bytes into the model (appending), and compose the file bytes the
    // model writes.
    void ParseText(const std::string& bytes);
    std::string ComposeText() const;

    // Whether a write of this model failed since it was made: callers that
    // may ignore a missing entry must still not ignore a lost write.
    bool WriteFailed() const { return m_write_failed; }

    const std::vector<param_t>& Entries() const { return m_param; }
    const std::string& FilePath() const { return m_filepath; }

private:
    // GetLogrotateStatus answering the index of the entry (the list's size
    // for none).
    size_t AppendStatus(std::string_view path, PARAM_TYPE_LIST type, std::string* rsp);
    // Reads the file `name` whole (stamped when `stamp` is given): 0, or -1
    // with a complaint unless a read limit refused it.
    int ReadBytes(const std::string& name, FileStamp* stamp, std::string* bytes);
    // Takes the file's new bytes when they differ from `m_text` in one
    // parameter line only, that line changed in place (the model then is
    // their reading, `m_text` the bytes): whether it did.
    bool TakeLineChange(std::string& bytes);
    // Reads the file `name` into the entries from `first` on (ParseInto):
    // 0, or -1 with the model unchanged.
    int ReadInto(const std::string& name, FileStamp* stamp, size_t first);
    // Parses file bytes into the entries from `first` on: an entry already
    // in a place a new one takes lends it its strings and lists; the entries
    // and parameter lines of the earlier reading not used again go.
    void ParseInto(std::string_view bytes, size_t first);
    // Makes the entry at `at` (the end of the list, or one lent for reuse)
    // that of a path line read after `data_count` blocks.
    param_t& IsPath(std::string_view path, int data_count, size_t at);
    // Gives the entries [first, last) a parameter line each.
    void IsParam(std::string_view para, size_t first, size_t last);
    // CopyConf on the model only: 0 (with *added set when an entry was
    // appended), or -1 when the source has no entry.
    int CopyEntry(const std::string& sourcepath, const std::string& destpath, bool* added);
    // Appends an entry as a block of its own, on the model only.
    void AppendEntry(const param_t& param);
    // Removes every entry of `path` from the model, keeping the unmodelled
    // text before them; whether there was one.
    bool DropEntries(const std::string& path);

    std::vector<param_t> m_param;
    int m_param_num;  // path lines read; named by the board's interface, unused here
    bool m_write_failed = false;
    std::string m_filepath;
    WrittenHandler m_written_handler;
    // Unmodelled lines after the last entry's path line, written after the
    // last block.
    std::vector<std::string> m_tail;
    // While a reading parses: the parameter lines given so far to each
    // entry read, from the entry at m_fill_base on.
    std::vector<size_t> m_fill;
    size_t m_fill_base = 0;
    // The bytes of the last reading or write, while the model is exactly
    // their reading (nothing appended or changed since), and where each
    // parameter line of theirs lies: the lines [at, ...) given as line
    // `index` to the entries [first, last).
    std::string m_text;
    bool m_text_current = false;
    struct ParamLine {
        size_t at;
        size_t first;
        size_t last;
        size_t index;
    };
    std::vector<ParamLine> m_param_lines;
};

#endif
