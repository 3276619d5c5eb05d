#ifndef KORVANE_TEXTWORDS_H
#define KORVANE_TEXTWORDS_H

#include <string>

// Whether `word` stands in `text` as a word of its own, not inside a longer
// run of letters, digits and "_": "restart systemd" does not name the system.
// A hand-made search, not std::regex: that alone would add a fifth to the
// size of the program.
bool HasWord(const std::string& text, const std::string& word);

// The first decimal number in `text`: characters before the first digit are
// skipped, the first non-digit after a digit ends it. -1 for a text without
// digits ("rotate 5" -> 5, "12ab" -> 12). A number too large for an int
// gives the largest int, which every size and count check refuses.
int FirstNumber(const std::string& text);

// Lower-cases A-Z in place and leaves every other byte, as tolower does in
// the C locale the programs run in, without a call per letter (every
// command's text passes here more than once).
inline void LowerAscii(std::string* text)
{
    for (char& c : *text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

#endif
