#include "TmuxScreen.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Command.h"
#include "PrivateDiagnostics.h"
#include "Process.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

namespace {

// The program reads a key, draws, and reads the next: keys are sent one at
// a time with this much room, and an Escape with more, since curses waits
// that long for the rest of a key sequence that begins with it.
const std::chrono::milliseconds kKeyRoom(60);
const std::chrono::milliseconds kEscapeRoom(150);

}  // namespace

TmuxScreen::TmuxScreen(const std::string& command, int cols, int rows) : m_rows(rows)
{
    static int counter = 0;
    std::string name = "kvtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const char* dir = getenv("TMUX_TMPDIR");
    m_socket = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" + std::to_string(getuid()) +
               "/" + name;
    m_tmux = "tmux -L " + name + " -f /dev/null";
    // The server, and the program on its screen, in a mount namespace
    // whose /dev/log leads nowhere: what they send to syslog(3) - the
    // manager's log, tmux's utempter - stays off the host's logger.
    m_started = RunShell(WithoutHostLog() + m_tmux + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
                         ShellQuote(command)) == 0;
}

TmuxScreen::~TmuxScreen()
{
    // The server is gone already when the program ended and closed its
    // session; it leaves its socket file behind then.
    (void) RunShell(m_tmux + " kill-server 2>/dev/null");
    (void) unlink(m_socket.c_str());
}

void TmuxScreen::Key(const std::string& key, int times)
{
    for (int i = 0; i < times; ++i) {
        (void) RunShell(m_tmux + " send-keys " + key);
        std::this_thread::sleep_for(key == "Escape" ? kEscapeRoom : kKeyRoom);
    }
}

void TmuxScreen::Type(const std::string& text)
{
    (void) RunShell(m_tmux + " send-keys -l " + ShellQuote(text));
    std::this_thread::sleep_for(kKeyRoom);
}

std::string TmuxScreen::Screen() { return RunCommand(m_tmux + " capture-pane -p 2>/dev/null").out; }

std::string TmuxScreen::Row(int row)
{
    std::istringstream in(Screen());
    std::string line;
    // Reads row + 1 lines, so row 2 stops with the third line in `line`.
    for (int i = 0; i <= row && std::getline(in, line); ++i) {
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

bool TmuxScreen::WaitFor(const std::string& text, int seconds, const std::string& absent)
{
    return WaitUntil(
        [&] {
            std::string screen = Screen();
            return screen.find(text) != std::string::npos && (absent.empty() || screen.find(absent) == std::string::npos);
        },
        seconds, 50);
}

}  // namespace korvane_test
