#include "KeyInput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "CommandWords.h"

namespace {

// The words before the "-" that stands for the key.
const char* const kKeyWords[] = {CommandWords::kSet, CommandWords::kAp, CommandWords::kGcry, CommandWords::kKey};
const char kKeyFromStdin[] = "-";
const char kKeyPrompt[] = "Key: ";

// The terminal's settings while its echo is off, put back on every way out,
// a signal included: a shell left without echo looks broken.
termios g_saved_tty;
volatile sig_atomic_t g_echo_off = 0;
// Not SIGTSTP: a shell with job control keeps the terminal settings of a
// stopped job and puts them back when it goes on.
const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreEcho()
{
    if (g_echo_off) {
        (void) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
        g_echo_off = 0;
    }
}

void RestoreEchoAndRaise(int sig)
{
    RestoreEcho();
    (void) signal(sig, SIG_DFL);
    (void) raise(sig);
}

}  // namespace

// True for the words "set ap gcry key -" (in any case, as the service
// lower-cases them).
bool AsksKeyFromStdin(char** words, int count)
{
    const int n = static_cast<int>(sizeof kKeyWords / sizeof kKeyWords[0]);
    if (count != n + 1 || strcmp(words[n], kKeyFromStdin) != 0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(words[i], kKeyWords[i]) != 0) {
            return false;
        }
    }
    return true;
}

// Reads one line from standard input into *line, without its line end; on a
// terminal with a prompt on stderr and the echo off. Stops after `limit`
// bytes. 0, or -1 with errno on a read error.
int ReadKeyLine(std::string* line, size_t limit)
{
    bool tty = isatty(STDIN_FILENO) == 1;
    if (tty && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
        termios quiet = g_saved_tty;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&sa.sa_mask);
        for (int sig : kRestoreSignals) {
            (void) sigaction(sig, &sa, nullptr);
        }
        // The echo goes off before the prompt shows: the flush that drops
        // what was typed ahead (and echoed) then never drops a key typed at
        // the prompt.
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
            g_echo_off = 1;
        }
        fputs(kKeyPrompt, stderr);
        fflush(stderr);
    }
    // One byte at a time: what follows the line stays unread.
    std::string got;
    int result = 0;
    while (got.size() <= limit) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = -1;
            break;
        }
        if (n == 0 || c == '\n') {
            break;
        }
        got += c;
    }
    int err = errno;
    if (tty) {
        RestoreEcho();
        // The line end typed was not echoed.
        fputc('\n', stderr);
        for (int sig : kRestoreSignals) {
            (void) signal(sig, SIG_DFL);
        }
    }
    if (result < 0) {
        errno = err;
        return -1;
    }
    if (!got.empty() && got.back() == '\r') {
        got.pop_back();
    }
    line->swap(got);
    return 0;
}

