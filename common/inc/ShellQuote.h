#ifndef KORVANE_SHELLQUOTE_H
#define KORVANE_SHELLQUOTE_H

#include <string>

// Quotes a text as one word for /bin/sh: it's -> 'it'\''s'. Everything that
// goes into a shell command as a path or a value goes through here; wildcards
// that must expand stay outside the quotes: "rm -f " + ShellQuote(dir) + "*.log".
std::string ShellQuote(const std::string& s);

#endif
