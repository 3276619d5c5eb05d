#ifndef KORVANE_TEXTWORDS_H
#define KORVANE_TEXTWORDS_H

#include <string>

// Whether `word` stands in `text` as a word of its own, not inside a longer
// run of letters, digits and "_": "restart systemd" does not name the system.
// A hand-made search, not std::regex: that alone would add a fifth to the
// size of the program.
bool HasWord(const std::string& text, const std::string& word);

#endif
