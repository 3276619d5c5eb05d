#ifndef CONTROLVIEW_MENUTEXT_H
#define CONTROLVIEW_MENUTEXT_H

#include <string>
#include <vector>

class MenuItem;

// Texts both front ends show for the tree.
class MenuText {
public:
    // The item's title, or its name when it has no title.
    static std::string Label(const MenuItem* item);
    // The titles from the root to the last menu of `path`, joined by " > ".
    static std::string Path(const std::vector<MenuItem*>& path);
    // `text` without blanks, tabs, CR and LF at both ends.
    static std::string Trim(const std::string& text);
    // True when `text` is a decimal number from `low` to `high`; sets `*value`.
    static bool ParseChoice(const std::string& text, int low, int high, int* value);
    // `text` as screen rows of at most `width` columns: split at line feeds
    // (a last line feed ends the last row), tabs expanded to every eighth
    // column, other control and non-ASCII bytes shown as '?', long lines
    // wrapped. An empty text gives no rows.
    static std::vector<std::string> WrapLines(const std::string& text, int width);
};

#endif
