#ifndef KORVANE_TEST_PSEUDOTERMINAL_H
#define KORVANE_TEST_PSEUDOTERMINAL_H

// A pseudo-terminal for a program under test. The test holds its master
// side, to read what the terminal shows and to type, and a descriptor of the
// terminal itself, so that its settings can be read once the program is
// gone. Both close with the object.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "TestSupport.h"

namespace korvane_test {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof name) != 0) {
            return;
        }
        m_name = name;
        m_terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal()
    {
        for (int fd : {m_terminal, m_master}) {
            if (fd >= 0) {
                (void) close(fd);
            }
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Opened() const { return m_terminal >= 0; }
    // The terminal's path, for the program to open as its own.
    const std::string& name() const { return m_name; }

    // Whether the terminal echoes what is typed.
    bool Echoes() const
    {
        termios tty;
        return tcgetattr(m_terminal, &tty) == 0 && (tty.c_lflag & ECHO) != 0;
    }

    // What the terminal shows, until `until` appears or `ms` pass.
    std::string Screen(const std::string& until, int ms) const
    {
        std::string got;
        auto start = std::chrono::steady_clock::now();
        while (got.find(until) == std::string::npos && SecondsSince(start) * 1000 < ms) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[256];
                ssize_t n = read(m_master, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                got.append(buf, static_cast<size_t>(n));
            }
        }
        return got;
    }

    // Types `text` at the terminal; false when not all of it went.
    bool Type(const std::string& text) const
    {
        return write(m_master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    int m_master = -1;
    int m_terminal = -1;
    std::string m_name;
};

}  // namespace korvane_test

#endif
