/*
 * Prints the last lines of a log that match a regular expression and, when following, goes on with
 * new matching lines. ShowMatching first has LastMatching scan the file, which yields both the
 * kept lines and the byte offset where the scan stopped. It prints those lines, then starts a tail
 * child at that offset and filters what arrives through the pipe. The offset joins the two phases,
 * so it must count exactly the bytes already consumed. A filter has to be compiled before use,
 * since an uncompiled one matches nothing.
 */
#include "LogFilter.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TerminalText.h"

LineFilter::~LineFilter()
{
    if (m_compiled) {
        regfree(&m_re);
    }
}

bool LineFilter::Compile(const std::string& pattern, std::string* why)
{
    bool upper = false;
    for (unsigned char c : pattern) {
        upper = upper || isupper(c) != 0;
    }
    // "error" gives REG_ICASE and also finds "ERROR"; "Error" is matched exactly. REG_NOSUB fits
    // because Matches needs only yes or no.
    int flags = REG_EXTENDED | REG_NOSUB | (upper ? 0 : REG_ICASE);
    int ret = regcomp(&m_re, pattern.c_str(), flags);
    if (ret != 0) {
        char text[256];
        regerror(ret, &m_re, text, sizeof text);
        *why = text;
        return false;
    }
    // Set only after regcomp succeeds, so the destructor never frees an expression that was not
    // built.
    m_compiled = true;
    return true;
}

bool LineFilter::Matches(const std::string& line) const
{
    return m_compiled && regexec(&m_re, line.c_str(), 0, nullptr, 0) == 0;
}

namespace {

// On a terminal with every control byte made visible: any user of the
// board can log a line, and a line must not reprogram the terminal.
bool WriteLine(const std::string& line)
{
    std::string shown = ForDescriptor(STDOUT_FILENO, line);
    return fwrite(shown.data(), 1, shown.size(), stdout) == shown.size() && fputc('\n', stdout) != EOF;
}

// Reads `file` whole up to its last line feed: the lines kept, the last
// `count` of them, and in *end the bytes read.
int LastMatching(const std::string& file, size_t count, const LineFilter& filter, std::deque<std::string>* kept,
                 off_t* end, std::string* why)
{
    FILE* f = fopen(file.c_str(), "re");
    if (f == nullptr) {
        // A file that does not exist yet counts as empty: following then starts at offset 0 and
        // tail -F waits for it to appear.
        if (errno == ENOENT) {
            *end = 0;
            return 0;
        }
        *why = "cannot read " + file + ": " + strerror(errno);
        return -1;
    }
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    off_t at = 0;
    while ((n = getline(&buf, &cap, f)) > 0) {
        if (buf[n - 1] != '\n') {
            break;  // a line still being written: follow takes it from here
        }
        // Counts the line feed too, and runs for lines that do not match or when `count` is 0, as
        // the follow resumes from this total.
        at += n;
        std::string line(buf, static_cast<size_t>(n - 1));
        if (count > 0 && filter.Matches(line)) {
            kept->push_back(std::move(line));
            // With `count` 3, a fourth match makes the size 4 and the oldest is dropped, so memory
            // stays bounded by `count` lines.
            if (kept->size() > count) {
                kept->pop_front();
            }
        }
    }
    free(buf);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        *why = "cannot read " + file + ": " + strerror(EIO);
        return -1;
    }
    *end = at;
    return 0;
}

// tail -F from byte `from` on, its standard output piped to *out.
pid_t StartTail(const std::string& file, off_t from, bool quiet, int* out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    // tail numbers bytes from 1: after 120 bytes read, "+121" starts at the first unread one.
    std::string start = "+" + std::to_string(static_cast<long long>(from) + 1);
    pid_t pid = fork();
    if (pid == 0) {
        // The duplicate does not inherit O_CLOEXEC, so it survives the exec while both original
        // pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        if (quiet) {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                dup2(null, STDERR_FILENO);
            }
        }
        const char* argv[] = {"tail", "-F", "-c", start.c_str(), "--", file.c_str(), nullptr};
        execvp("tail", const_cast<char* const*>(argv));
        fprintf(stderr, "korvanectl: cannot run tail: %s\n", strerror(errno));
        _exit(127);
    }
    // While the parent held this write end, getline would never see end of file after tail exits.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *out = fds[0];
    return pid;
}

}  // namespace

int ShowMatching(const std::string& file, size_t count, const LineFilter& filter, bool follow, bool quiet,
                 std::string* why)
{
    std::deque<std::string> kept;
    off_t end = 0;
    if (LastMatching(file, count, filter, &kept, &end, why) != 0) {
        return -1;
    }
    for (const std::string& line : kept) {
        if (!WriteLine(line)) {
            return 0;  // the reader is gone
        }
    }
    if (kept.empty() && !follow && !quiet) {
        fprintf(stderr, "korvanectl: no line of %s matches\n", ForDescriptor(STDERR_FILENO, file).c_str());
    }
    if (fflush(stdout) != 0 || !follow) {
        return 0;
    }
    // A reader that goes away (| head) ends the follow; tail ends with it.
    signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    pid_t tail = StartTail(file, end, quiet, &fd);
    if (tail < 0) {
        *why = std::string("cannot run tail: ") + strerror(errno);
        return -1;
    }
    FILE* in = fdopen(fd, "r");
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    bool reader_gone = false;
    while (in != nullptr && (n = getline(&buf, &cap, in)) > 0) {
        // The last piece before end of file may lack a line feed, and then it keeps all its bytes.
        std::string line(buf, static_cast<size_t>(buf[n - 1] == '\n' ? n - 1 : n));
        // Flushed per line so that a match shows at once, and so that a closed output is noticed
        // here.
        if (filter.Matches(line) && (!WriteLine(line) || fflush(stdout) != 0)) {
            reader_gone = true;
            break;
        }
    }
    free(buf);
    if (in != nullptr) {
        fclose(in);
    } else {
        close(fd);
    }
    if (reader_gone) {
        // tail may be idle waiting for the file to grow, and the waitpid below would then block.
        kill(tail, SIGTERM);
    }
    int status = 0;
    while (waitpid(tail, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
