/*
 * Drives a program in a detached tmux session through shell commands and reads its screen back as
 * text. The constructor builds the command prefix in m_tmux that every later call reuses, so all
 * of them reach the same server. Input methods pause after sending, and WaitFor polls Screen until
 * the wanted text shows.
 */
#include "TmuxScreen.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TmuxScreen::TmuxScreen(const std::string& command, int cols, int rows) : m_rows(rows)
{
    static int counter = 0;
    // Pid and counter keep servers apart, both between test processes and within one.
    std::string name = "kvtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const char* dir = getenv("TMUX_TMPDIR");
    // Rebuilds the path where tmux puts a -L socket, so that the destructor can unlink it.
    m_socket = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" + std::to_string(getuid()) +
               "/" + name;
    // Reading /dev/null as the configuration keeps the user's own tmux settings out.
    m_tmux = "tmux -L " + name + " -f /dev/null";
    m_started = RunShell(m_tmux + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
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
        Pause(key == "Escape" ? 150 : 60);
    }
}

void TmuxScreen::Type(const std::string& text)
{
    (void) RunShell(m_tmux + " send-keys -l " + ShellQuote(text));
    Pause(60);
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
    // Twenty tries a second, 50 ms apart: 10 seconds gives 200 captures, plus the time they take.
    // With 0 seconds the screen is not looked at.
    for (int i = 0; i < seconds * 20; ++i) {
        std::string screen = Screen();
        if (screen.find(text) != std::string::npos && (absent.empty() || screen.find(absent) == std::string::npos)) {
            return true;
        }
        Pause(50);
    }
    return false;
}

}  // namespace korvane_test
