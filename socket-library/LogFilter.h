#ifndef KORVANE_LOGFILTER_H
#define KORVANE_LOGFILTER_H

// The line filter of "korvanectl show|follow --grep PATTERN": as journalctl's
// --grep, it keeps the lines that match PATTERN (an extended regular
// expression, as grep -E takes), case-insensitively when PATTERN holds no
// upper-case letter.

#include <regex.h>
#include <string>

class LineFilter {
public:
    LineFilter() = default;
    LineFilter(const LineFilter&) = delete;
    LineFilter& operator=(const LineFilter&) = delete;
    ~LineFilter();

    // False, with the reason in *why, when PATTERN is no valid expression.
    bool Compile(const std::string& pattern, std::string* why);
    // A line without its line feed.
    bool Matches(const std::string& line) const;

private:
    regex_t m_re{};
    bool m_compiled = false;
};

// Prints the last `count` lines of `file` that `filter` keeps; with
// `follow`, then every further line it keeps as the file grows, across a
// rotation (tail -F), until the output is closed or tail ends. `quiet`
// drops the notes: no line matches, tail's about the file (replaced,
// inaccessible). 0 done,
// -1 with the reason in *why.
int ShowMatching(const std::string& file, size_t count, const LineFilter& filter, bool follow, bool quiet,
                 std::string* why);

#endif
