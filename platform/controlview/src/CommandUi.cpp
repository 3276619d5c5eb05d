/*
 * Runs the menu tree as a dialogue of numbered lines on a pair of streams. Run keeps the way from
 * the root to the open menu as a stack, prints the top menu, and lets an answer push a submenu,
 * pop back or open a leaf. A leaf's handler talks to the bound module directly, so the dialogue
 * stands still until the module returns. Handlers report LEAF_BACK to go on with the menu, or
 * LEAF_END when the user quits or the input ends, which ends Run too.
 */
#include "CommandUi.h"

#include "BaseModule.h"
#include "MenuTreeView.h"
#include "MenuItem.h"
#include "MenuText.h"
#include "ResultText.h"

namespace {

const char kPrompt[] = "> ";

// Width of the largest entry number, so that the titles line up.
int NumberWidth(size_t count)
{
    int width = 1;
    // One more column for each division by ten that is still possible: 9 entries give 1, 10 give
    // 2, 100 give 3.
    for (size_t n = count; n >= 10; n /= 10) {
        ++width;
    }
    return width;
}

// Right-aligns n with leading spaces: 7 in width 2 becomes " 7". The width must be at least the
// number of digits, since a negative difference would become a huge string length.
std::string Number(size_t n, int width)
{
    std::string text = std::to_string(n);
    return std::string(width - static_cast<int>(text.size()), ' ') + text;
}

// A text as the module gave it, ended by one line feed.
std::string AsLines(const std::string& text)
{
    // An empty text stays empty, so a module that gave nothing causes no blank line.
    if (text.empty() || text.back() == '\n') {
        return text;
    }
    return text + "\n";
}

}  // namespace

CommandUi::CommandUi(MenuItem* root, std::istream& in, std::ostream& out)
    : m_root_(root), m_in_(in), m_out_(out)
{
}

CommandUi::~CommandUi() {}

// False means that no further line can be read, and callers end the UI on it. An empty line is a
// valid answer and gives true.
bool CommandUi::ReadAnswer(std::string* line)
{
    m_out_ << kPrompt;
    m_out_.flush();
    if (!std::getline(m_in_, *line)) {
        // Ends the prompt's line so the console's next output starts afresh.
        m_out_ << "\n";
        m_out_.flush();
        return false;
    }
    // getline removes the line feed but leaves the carriage return of a CR LF line end.
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    return true;
}

void CommandUi::ShowMenu(const std::vector<MenuItem*>& path)
{
    const std::vector<MenuItem*>& items = MenuTreeView::Items(path.back());
    int width = NumberWidth(items.size());
    m_out_ << "== " << MenuText::Path(path) << " ==\n";
    for (size_t i = 0; i < items.size(); ++i) {
        m_out_ << " " << Number(i + 1, width) << ". " << MenuText::Label(items[i]);
        if (MenuTreeView::Kind(items[i]) == MENU_KIND_SUB) {
            m_out_ << " >";
        }
        m_out_ << "\n";
    }
    // Going back from the top menu ends the UI.
    m_out_ << " " << Number(0, width) << (path.size() == 1 ? ". exit\n" : ". back\n");
}

void CommandUi::ShowResult(int result)
{
    // Zero and positive results both count as success.
    if (result < 0) {
        m_out_ << "failed: " << ControlViewResultText(result) << "\n";
    } else {
        m_out_ << "ok\n";
    }
}

int CommandUi::Run()
{
    if (m_root_ == nullptr) {
        return 0;
    }
    std::vector<MenuItem*> path(1, m_root_);
    // Cleared after each pass and set again by the branches that call for a redraw; after an
    // unknown answer just the hint is printed, not the whole menu.
    bool show = true;
    while (!path.empty()) {
        if (show) {
            ShowMenu(path);
        }
        show = false;
        std::string line;
        if (!ReadAnswer(&line)) {
            return 0;
        }
        std::string answer = MenuText::Trim(line);
        const std::vector<MenuItem*>& items = MenuTreeView::Items(path.back());
        int choice = 0;
        if (answer.empty()) {
            show = true;
        } else if (answer == "q") {
            return 0;
        } else if (answer == "0" || answer == "b") {
            // Popping the root empties the path, which ends the loop: this is how "0" exits from
            // the top menu.
            path.pop_back();
            show = true;
        } else if (MenuText::ParseChoice(answer, 1, static_cast<int>(items.size()), &choice)) {
            // The menu counts from 1 and the vector from 0, so answer 3 opens items[2].
            MenuItem* item = items[choice - 1];
            if (MenuTreeView::Kind(item) == MENU_KIND_SUB) {
                path.push_back(item);
            } else if (OpenLeaf(item) == LEAF_END) {
                return 0;
            }
            show = true;
        } else {
            m_out_ << "enter 1 to " << items.size() << ", 0 or b back, q quit\n";
        }
    }
    return 0;
}

CommandUi::LEAF_RESULT CommandUi::OpenLeaf(MenuItem* item)
{
    m_out_ << "-- " << MenuText::Label(item) << " --\n";
    // The handlers below use the module without a check of their own, so an unbound item has to
    // stop here.
    if (MenuTreeView::Module(item) == nullptr) {
        m_out_ << "nothing is bound to this item\n";
        return LEAF_BACK;
    }
    switch (MenuTreeView::Kind(item)) {
    case MENU_KIND_INFO:
        return OpenInfo(item);
    case MENU_KIND_ONOFF:
        return OpenOnOff(item);
    case MENU_KIND_LIST:
        return OpenList(item);
    case MENU_KIND_INPUT:
        return OpenInput(item, true);
    case MENU_KIND_ACTION:
        return OpenInput(item, false);
    default:
        return LEAF_BACK;
    }
}

CommandUi::LEAF_RESULT CommandUi::OpenInfo(MenuItem* item)
{
    std::string text;
    int ret = MenuTreeView::Module(item)->GetStringValue(MenuTreeView::ActionKey(item), &text);
    // The text is printed even when the call failed, since the module may have put its own message
    // there; the reason follows on the next line.
    m_out_ << AsLines(text);
    if (ret < 0) {
        ShowResult(ret);
    }
    return LEAF_BACK;
}

CommandUi::LEAF_RESULT CommandUi::OpenOnOff(MenuItem* item)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    // Starts outside 0 and 1, so a module that reports success without writing a state is shown as
    // unknown (-1).
    int state = -1;
    int ret = module->GetIntValue(key, &state);
    if (ret < 0) {
        m_out_ << "state: unknown (" << ControlViewResultText(ret) << ")\n";
    } else if (state == 0 || state == 1) {
        m_out_ << "state: " << (state == 1 ? "on" : "off") << "\n";
    } else {
        m_out_ << "state: unknown (" << state << ")\n";
    }
    // Here 0 is the value "off", unlike in the menus and lists, so going back takes "b" or an
    // empty answer.
    m_out_ << "1 on, 0 off, b back\n";
    for (;;) {
        std::string line;
        if (!ReadAnswer(&line)) {
            return LEAF_END;
        }
        std::string answer = MenuText::Trim(line);
        int value = 0;
        if (answer.empty() || answer == "b") {
            return LEAF_BACK;
        }
        if (answer == "q") {
            return LEAF_END;
        }
        if (MenuText::ParseChoice(answer, 0, 1, &value)) {
            ShowResult(module->SetIntValue(key, value));
            return LEAF_BACK;
        }
        m_out_ << "enter 1, 0 or b\n";
    }
}

CommandUi::LEAF_RESULT CommandUi::OpenList(MenuItem* item)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    std::vector<std::string> choices;
    int ret = module->InitDisplaySringList(key, choices);
    if (ret < 0) {
        ShowResult(ret);
        return LEAF_BACK;
    }
    if (choices.empty()) {
        m_out_ << "no choices\n";
        return LEAF_BACK;
    }
    int current = 0;
    ret = module->GetIntValue(key, &current);
    // Positions count from 1, so 0 matches no choice and no line gets the star. The list is still
    // offered, and a new choice can be set although the present one is unknown.
    if (ret < 0) {
        current = 0;
    }
    int width = NumberWidth(choices.size());
    for (size_t i = 0; i < choices.size(); ++i) {
        m_out_ << (static_cast<int>(i) + 1 == current ? " * " : "   ") << Number(i + 1, width)
               << ". " << choices[i] << "\n";
    }
    if (ret < 0) {
        m_out_ << "in force: unknown (" << ControlViewResultText(ret) << ")\n";
    }
    m_out_ << "1 to " << choices.size() << ", 0 or b back\n";
    for (;;) {
        std::string line;
        if (!ReadAnswer(&line)) {
            return LEAF_END;
        }
        std::string answer = MenuText::Trim(line);
        int choice = 0;
        if (answer.empty() || answer == "b" || answer == "0") {
            return LEAF_BACK;
        }
        if (answer == "q") {
            return LEAF_END;
        }
        if (MenuText::ParseChoice(answer, 1, static_cast<int>(choices.size()), &choice)) {
            ShowResult(module->SetIntValue(key, choice));
            return LEAF_BACK;
        }
        m_out_ << "enter 1 to " << choices.size() << ", 0 or b\n";
    }
}

CommandUi::LEAF_RESULT CommandUi::OpenInput(MenuItem* item, bool show_value)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    if (show_value) {
        std::string value;
        int ret = module->GetStringValue(key, &value);
        m_out_ << AsLines(value);
        // A failed read is shown but does not stop the entry, so a new value can still be sent.
        if (ret < 0) {
            ShowResult(ret);
        }
    }
    m_out_ << AsLines(MenuTreeView::Name(item));
    std::string line;
    if (!ReadAnswer(&line)) {
        return LEAF_END;
    }
    // "0" is a value here (a size of 0 can mean "unlimited"); only an empty
    // answer or "b" goes back.
    std::string answer = MenuText::Trim(line);
    if (answer.empty() || answer == "b") {
        return LEAF_BACK;
    }
    if (answer == "q") {
        return LEAF_END;
    }
    // The range is left to the module: in the demo, "0" for the rotate count comes back as -6 and
    // is shown as a failure. The words "b" and "q" cannot be entered as values, because they are
    // taken as commands above.
    ShowResult(module->SetStringValue(key, answer));
    return LEAF_BACK;
}
