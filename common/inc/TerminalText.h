#ifndef KORVANE_TERMINALTEXT_H
#define KORVANE_TERMINALTEXT_H

// Text from outside (a reply naming a file, a log line any user wrote) made
// safe to show on a terminal: every control byte but tab and line feed is
// written as a visible escape ("\x1b"), so that a file name holding
// "ESC ] 2 ; ... BEL" cannot retitle, clear or reprogram the engineer's
// terminal. Controls are the C0 bytes, DEL, and the C1 controls both as raw
// bytes (0x80-0x9f outside a UTF-8 sequence) and UTF-8 encoded (U+0080 to
// U+009F, "\xc2\x9b"); every other UTF-8 character stays as it is. Only for
// a terminal: a pipe or a file gets the bytes unchanged.

#include <cstddef>
#include <string>

class TerminalText {
public:
    // Appends the shown form of `n` bytes to *out. A UTF-8 sequence cut at
    // the end waits for the next call, so a stream may be fed in any pieces.
    void Feed(const char* data, size_t n, std::string* out);
    // Appends what still waits (the start of a sequence that never ended).
    void Finish(std::string* out);

private:
    std::string m_held;
};

// The shown form of a whole text.
std::string ForTerminal(const std::string& text);

// `text` as it may go to descriptor `fd`: ForTerminal(text) when it is a
// terminal, else unchanged.
std::string ForDescriptor(int fd, const std::string& text);

#endif
