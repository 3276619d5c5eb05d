#include "TerminalText.h"

#include <cstdio>
#include <unistd.h>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the UTF-8 sequence `p` starts (at most `n` bytes there):
// 2-4 for a whole valid one, 0 when it is none, -1 when it may become one
// with the bytes still to come. Overlong forms and surrogates are none: a
// terminal that decodes them would see a control where this saw letters.
int SequenceLength(const unsigned char* p, size_t n)
{
    unsigned char c = p[0];
    int len;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        lo = c == 0xe0 ? 0xa0 : 0x80;
        hi = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        lo = c == 0xf0 ? 0x90 : 0x80;
        hi = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (static_cast<size_t>(i) >= n) {
            return -1;
        }
        unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : !IsContinuation(b)) {
            return 0;
        }
    }
    return len;
}

void Escape(unsigned char c, std::string* out)
{
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02x", c);
    out->append(hex);
}

// Shows `n` bytes; returns how many it took (fewer when a sequence is cut
// at the end and `more` says bytes are still to come).
size_t Show(const unsigned char* p, size_t n, bool more, std::string* out)
{
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
                Escape(c, out);
            } else {
                out->push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        int len = SequenceLength(p + i, n - i);
        if (len < 0 && more) {
            break;
        }
        if (len == 2 && c == 0xc2 && p[i + 1] <= 0x9f) {
            // U+0080-U+009F: a C1 control, UTF-8 encoded.
            Escape(c, out);
            Escape(p[i + 1], out);
            i += 2;
        } else if (len > 0) {
            out->append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        } else {
            // A byte of no sequence: a raw C1 control is escaped, any other
            // (a stray lead byte, a Latin-1 letter) shown as it came.
            if (c <= 0x9f) {
                Escape(c, out);
            } else {
                out->push_back(static_cast<char>(c));
            }
            ++i;
        }
    }
    return i;
}

}  // namespace

void TerminalText::Feed(const char* data, size_t n, std::string* out)
{
    m_held.append(data, n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_held.data());
    size_t used = Show(p, m_held.size(), true, out);
    m_held.erase(0, used);
}

void TerminalText::Finish(std::string* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_held.data());
    (void) Show(p, m_held.size(), false, out);
    m_held.clear();
}

std::string ForTerminal(const std::string& text)
{
    TerminalText shown;
    std::string out;
    shown.Feed(text.data(), text.size(), &out);
    shown.Finish(&out);
    return out;
}

std::string ForDescriptor(int fd, const std::string& text)
{
    return isatty(fd) == 1 ? ForTerminal(text) : text;
}
