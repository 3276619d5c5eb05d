#ifndef KORVANE_TEST_TMUXSCREEN_H
#define KORVANE_TEST_TMUXSCREEN_H

// A full-screen program in a detached tmux session on a server of the test's
// own (its own -L socket), driven by keys and read back by screen captures.

#include <string>

namespace korvane_test {

class TmuxScreen {
public:
    // Starts `command` (a shell command line) on a `cols` x `rows` screen.
    TmuxScreen(const std::string& command, int cols, int rows);
    // Ends this test's own server, and its socket file.
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    bool Started() const { return m_started; }
    int rows() const { return m_rows; }

    // One key name at a time ("Enter", "Down", "Escape", "BSpace", "q"),
    // `times` over, each with a pause, so that a lone Esc is never read as
    // the start of the next key's sequence.
    void Key(const std::string& key, int times = 1);
    // Literal text, as typed.
    void Type(const std::string& text);

    std::string Screen();
    // One row of the screen (0 the top), without the blanks at its right.
    std::string Row(int row);
    // True once `text` is on the screen and `absent` (when not empty) is not;
    // false after `seconds`.
    bool WaitFor(const std::string& text, int seconds = 10, const std::string& absent = "");

private:
    std::string m_socket;
    std::string m_tmux;
    int m_rows;
    bool m_started = false;
};

}  // namespace korvane_test

#endif
