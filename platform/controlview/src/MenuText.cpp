/*
 * Turns menu items into display text, checks typed choices and lays out long text for a screen.
 * Items are read through MenuTreeView, and Path builds on Label. No state is kept between calls.
 */
#include "MenuText.h"

#include "MenuTreeView.h"

std::string MenuText::Label(const MenuItem* item)
{
    std::string title = MenuTreeView::Title(item);
    return title.empty() ? MenuTreeView::Name(item) : title;
}

std::string MenuText::Path(const std::vector<MenuItem*>& path)
{
    std::string text;
    for (const MenuItem* item : path) {
        if (!text.empty()) {
            text += " > ";
        }
        text += Label(item);
    }
    return text;
}

std::string MenuText::Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool MenuText::ParseChoice(const std::string& text, int low, int high, int* value)
{
    // Nine digits at most, so 999999999 still fits an int and the sum below cannot overflow. Signs
    // and blanks are refused, and `*value` is untouched on failure.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

std::vector<std::string> MenuText::WrapLines(const std::string& text, int width)
{
    std::vector<std::string> rows;
    if (width < 1) {
        width = 1;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\t') {
                // Fills up to the next multiple of 8: at column 3 it adds 5 spaces, at column 8 a
                // full 8. Columns count from the start of the unwrapped line.
                line.append(8 - line.size() % 8, ' ');
            } else if (c < 0x20 || c >= 0x7f) {
                line += '?';
            } else {
                line += static_cast<char>(c);
            }
        }
        // The loop below adds no row for an empty line, so it gets one here.
        if (line.empty()) {
            rows.push_back("");
        }
        for (size_t pos = 0; pos < line.size(); pos += width) {
            rows.push_back(line.substr(pos, width));
        }
        start = end + 1;
    }
    return rows;
}
