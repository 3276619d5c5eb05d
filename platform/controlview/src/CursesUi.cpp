/*
 * Draws the menu tree on a full-screen curses terminal and turns keys into module calls. Run keeps
 * the path of open menus and passes a chosen leaf to OpenLeaf, whose dialogs read a value, let the
 * user choose or type one, and write it back. Module calls go through Call, which hands them to
 * the CallThread and keeps the status line moving until they end. EndCall turns a result into
 * m_status_, which the next DrawFrame shows and a later key press clears. Screens are redrawn in
 * full after each key, from the current LINES and COLS.
 */
#include "CursesUi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curses.h>
#include <unistd.h>

#include "BaseModule.h"
#include "CallThread.h"
#include "ControlViewConfirm.h"
#include "MenuTreeView.h"
#include "MenuItem.h"
#include "MenuText.h"
#include "ProgressNote.h"
#include "ResultText.h"

namespace {

const int kEsc = 27;
// Long enough for a path under /mnt/media; the module checks the value.
const size_t kMaxInput = 255;
// Esc alone must feel immediate; arrow keys arrive as one burst well within it.
const int kEscDelayMs = 50;

const char kMenuHelp[] = "Up/Down move  Enter open  Esc/Backspace back  q quit";
const char kChoiceHelp[] = "Up/Down move  Enter set  Esc/Backspace back  q quit";
const char kTextHelp[] = "Up/Down/PgUp/PgDn scroll  Esc/Backspace/Enter back  q quit";
const char kEditHelp[] = "type the value  Enter set  Esc back  Backspace delete";
const char kConfirmHelp[] = "y do it  any other key: leave it undone";
const char kBusyMark[] = "[busy]";
// How often the status line is redrawn while a module call runs.
const int kRedrawMs = 250;

// Left counts as back here, and so does Backspace, which may arrive as 127 or 8 instead of
// KEY_BACKSPACE. EditLine tests Esc and IsErase instead, since Backspace deletes there.
bool IsBack(int ch)
{
    return ch == kEsc || ch == KEY_BACKSPACE || ch == 127 || ch == 8 || ch == KEY_LEFT;
}

// Run switches newline translation off with nonl, so the Enter key arrives as '\r'.
bool IsEnter(int ch) { return ch == '\n' || ch == '\r' || ch == KEY_ENTER; }

bool IsErase(int ch) { return ch == KEY_BACKSPACE || ch == 127 || ch == 8; }

// Rows between the title bar and the two bottom lines.
int BodyRows() { return LINES > 4 ? LINES - 3 : 1; }

// The row just below the body. With 24 lines the body is rows 1 to 21, this is 22 (the help line),
// and the status line is 23.
int BodyEnd() { return 1 + BodyRows(); }

// One screen row of `text`: control bytes made visible, nothing past the line.
std::string OneRow(const std::string& text)
{
    std::vector<std::string> rows = MenuText::WrapLines(text, 4096);
    return rows.empty() ? std::string() : rows[0];
}

// The title bar's text: the menu path, and the busy marker at the right.
std::string TitleBar(const std::string& path, bool busy)
{
    std::string right = busy ? std::string(" ") + kBusyMark + " " : std::string();
    std::string title = " " + path;
    // With 80 columns the 8 characters of the busy marker leave 72 for the path. The floor of 8
    // keeps the cut below from going negative on a narrow screen; DrawRow trims what is then too
    // wide.
    int room = COLS > static_cast<int>(right.size()) + 8 ? COLS - static_cast<int>(right.size()) : 8;
    if (static_cast<int>(title.size()) > room) {
        // A deep path keeps its end: the menu the user is in.
        title = " ..." + title.substr(title.size() - (room - 4));
    }
    // Padding to the full room puts the marker at the right edge.
    title.resize(room, ' ');
    return title + right;
}

// "12 s", "3 min 05 s": the time a call has taken, in whole seconds.
std::string Elapsed(double seconds)
{
    // The fraction is dropped: 59.9 reads "59 s", and 60 reads "1 min 00 s".
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[48];
    if (s < 60) {
        snprintf(text, sizeof text, "%ld s", s);
    } else {
        snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    }
    return text;
}

void AddRows(const std::string& text, int width, std::vector<std::string>* rows)
{
    std::vector<std::string> more = MenuText::WrapLines(text, width);
    rows->insert(rows->end(), more.begin(), more.end());
}

}  // namespace

CursesUi::CursesUi(MenuItem* root) : m_root_(root), m_screen_(nullptr) {}

CursesUi::~CursesUi()
{
    // The call thread ends first, since its destructor waits for a call under way; only then is
    // the terminal given back. After a Run that returned 0, m_screen_ is null and the terminal is
    // not closed a second time.
    m_calls_.reset();
    if (m_screen_ != nullptr) {
        endwin();
        delscreen(m_screen_);
    }
}

// Returns -1 when there is no terminal to draw on, which makes Controller::RunUi fall back to the
// line menu, and 0 once the user has left.
int CursesUi::Run()
{
    const char* term = getenv("TERM");
    // Both ends must be a terminal: keys come from standard input, drawing goes to standard
    // output.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || term == nullptr || *term == '\0') {
        return -1;
    }
    // newterm, unlike initscr, reports an unknown terminal instead of
    // ending the process.
    m_screen_ = newterm(nullptr, stdout, stdin);
    if (m_screen_ == nullptr) {
        return -1;
    }
    set_term(m_screen_);
    // Keys are delivered one by one without waiting for Enter and are not echoed; keypad turns the
    // arrow keys' byte sequences into single KEY_ codes.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    curs_set(0);
    // Started only once the terminal is set up, so a Run that returns -1 leaves no thread behind.
    m_calls_.reset(new CallThread());

    if (m_root_ != nullptr) {
        std::vector<MenuItem*> path(1, m_root_);
        // One cursor for each open menu, in step with path, so going back finds the row the user
        // left. A leaf joins path only while its dialog runs and gets no cursor.
        std::vector<int> cursors(1, 0);
        while (!path.empty()) {
            const std::vector<MenuItem*>& items = MenuTreeView::Items(path.back());
            std::vector<std::string> labels;
            for (const MenuItem* item : items) {
                bool sub = MenuTreeView::Kind(item) == MENU_KIND_SUB;
                labels.push_back(MenuText::Label(item) + (sub ? " >" : ""));
            }
            int chosen = Choose(MenuText::Path(path), std::vector<std::string>(), labels, -1,
                                &cursors.back(), kMenuHelp);
            if (chosen == CHOOSE_QUIT) {
                break;
            }
            // Going back from the root empties path, which ends the loop.
            if (chosen == CHOOSE_BACK) {
                path.pop_back();
                cursors.pop_back();
                continue;
            }
            // With quit and back handled above, chosen is an index into items.
            MenuItem* item = items[chosen];
            path.push_back(item);
            if (MenuTreeView::Kind(item) == MENU_KIND_SUB) {
                cursors.push_back(0);
                continue;
            }
            // The leaf is on path by now, so the title bar names it while its dialog is open.
            DIALOG_RESULT result = OpenLeaf(item, MenuText::Path(path));
            path.pop_back();
            if (result == DIALOG_QUIT) {
                break;
            }
        }
    }
    // The same order as in the destructor; the null m_screen_ tells the destructor that the
    // terminal is already closed.
    m_calls_.reset();
    endwin();
    delscreen(m_screen_);
    m_screen_ = nullptr;
    return 0;
}

void CursesUi::DrawRow(int row, const std::string& text, int attr)
{
    // Rows outside the screen are ignored, so callers need not check for a very low terminal.
    if (row < 0 || row >= LINES || COLS < 1) {
        return;
    }
    std::string line = OneRow(text);
    // The last cell of the last row is left alone: writing it would scroll.
    int width = row == LINES - 1 ? COLS - 1 : COLS;
    if (static_cast<int>(line.size()) > width) {
        line.resize(width);
    }
    // Only highlighted rows are padded, so that a reverse bar spans the screen. Plain rows leave
    // the rest of the line as it is, so the caller must have blanked it.
    if (attr != A_NORMAL) {
        line.resize(width, ' ');
    }
    attrset(attr);
    mvaddnstr(row, 0, line.c_str(), width);
    attrset(A_NORMAL);
}

// Blanks the screen and draws all but the body. The caller then adds the body rows and calls
// refresh; nothing appears before that.
void CursesUi::DrawFrame(const std::string& path, const std::string& help, bool busy)
{
    erase();
    DrawRow(0, TitleBar(path, busy), A_REVERSE);
    DrawRow(LINES - 2, help, A_NORMAL);
    // Matches the prefix EndCall writes for a negative result; the two must change together.
    bool failed = m_status_.compare(0, 7, "failed:") == 0;
    DrawRow(LINES - 1, m_status_, failed ? A_BOLD : A_NORMAL);
}

void CursesUi::Busy(const std::string& path, const std::string& what, const std::string& since)
{
    // Only the title bar and the status line change: the screen stays as it
    // was while the module works.
    DrawRow(0, TitleBar(path, true), A_REVERSE);
    // The old status may be longer than the new text, and a plain DrawRow does not blank what
    // follows.
    move(LINES - 1, 0);
    clrtoeol();
    DrawRow(LINES - 1, "waiting for " + what + " ..." + (since.empty() ? "" : " " + since), A_NORMAL);
    refresh();
}

// Returns only when `call` has ended, so callers' lambdas may capture their locals by reference.
// It leaves m_call_what_, m_call_progress_ and m_call_seconds_ for the EndCall that follows.
int CursesUi::Call(const std::string& path, const std::string& what, const std::function<int()>& call)
{
    // Cleared first, so that a text left from earlier is not taken for this call's progress.
    ControlViewClearProgress();
    m_call_what_ = what;
    m_call_progress_ = false;
    auto start = std::chrono::steady_clock::now();
    Busy(path, what, "");
    int result = 0;
    if (m_calls_ == nullptr || !m_calls_->Start(call)) {
        // Without a free call thread the call is made right here, and the status line stands still
        // until it returns.
        result = call();
    } else {
        // Each Wait that runs out after kRedrawMs gives one redraw; the one that returns true has
        // filled in result.
        while (!m_calls_->Wait(kRedrawMs, &result)) {
            std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
            std::string progress = ControlViewProgressText();
            // Stays true once a text has been seen, even if the module clears it later. A call
            // that ends within the first wait never sets it.
            m_call_progress_ = m_call_progress_ || !progress.empty();
            Busy(path, what, Elapsed(taken.count()) + (progress.empty() ? "" : "  " + progress));
        }
    }
    std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    m_call_seconds_ = taken.count();
    ControlViewClearProgress();
    return result;
}

// Sets the status for the call that just ended. An empty done_text clears it, as wanted after a
// read. `detail` is used only when the call showed progress, because done_text is then replaced.
void CursesUi::EndCall(const std::string& done_text, int result, const std::string& detail)
{
    if (result < 0) {
        m_status_ = "failed: " + ControlViewResultText(result);
    } else if (m_call_progress_) {
        // Long work that showed how it went: say that it ended, and when.
        m_status_ = m_call_what_ + ": done in " + Elapsed(m_call_seconds_) + (detail.empty() ? "" : ", " + detail);
    } else {
        m_status_ = done_text;
    }
    // A module may have written to the terminal (a debug echo): paint the
    // whole screen afresh on the next refresh.
    clearok(curscr, TRUE);
}

// Returns the index of the chosen row, CHOOSE_BACK or CHOOSE_QUIT. `marked` is the row that gets a
// star, -1 for none. *cursor is the starting row and keeps the last position for the caller.
int CursesUi::Choose(const std::string& path, const std::vector<std::string>& header,
                     const std::vector<std::string>& choices, int marked, int* cursor,
                     const char* help)
{
    int count = static_cast<int>(choices.size());
    int first = 0;
    for (;;) {
        // The keys below move the cursor without checking; it is brought into range here before
        // drawing. The order matters: an empty list gives -1 first, which the next test turns into
        // 0.
        if (*cursor >= count) {
            *cursor = count - 1;
        }
        if (*cursor < 0) {
            *cursor = 0;
        }
        DrawFrame(path, help, false);
        std::vector<std::string> head_rows;
        for (const std::string& h : header) {
            AddRows(h, COLS > 2 ? COLS - 2 : 1, &head_rows);
        }
        int row = 1;
        for (const std::string& h : head_rows) {
            if (row < BodyEnd()) {
                DrawRow(row++, " " + h, A_NORMAL);
            }
        }
        if (!head_rows.empty() && row < BodyEnd()) {
            ++row;
        }
        // Rows left under the header, at least 1, worked out anew on each pass because a resize
        // changes it.
        int visible = BodyEnd() - row > 0 ? BodyEnd() - row : 1;
        if (*cursor < first) {
            first = *cursor;
        }
        // Scrolls just far enough to show the cursor: with 10 visible rows and the cursor on 12,
        // first becomes 3 and rows 3 to 12 show.
        if (*cursor >= first + visible) {
            first = *cursor - visible + 1;
        }
        for (int i = first; i < count && i < first + visible; ++i) {
            std::string text = std::string(i == marked ? " * " : "   ") + choices[i];
            DrawRow(row++, text, i == *cursor ? A_REVERSE : A_NORMAL);
        }
        if (count == 0) {
            DrawRow(row, "   (empty)", A_DIM);
        }
        refresh();

        int ch = getch();
        // A resize is no key press: redraw at the new size and keep the status text.
        if (ch == KEY_RESIZE) {
            continue;
        }
        m_status_.clear();
        if (ch == ERR || ch == 'q') {
            // ERR: the terminal is gone; nothing more can be read.
            return CHOOSE_QUIT;
        }
        if (IsBack(ch)) {
            return CHOOSE_BACK;
        }
        // Without the count test, Enter in an empty menu would return index 0, which does not
        // exist.
        if ((IsEnter(ch) || ch == KEY_RIGHT) && count > 0) {
            return *cursor;
        }
        switch (ch) {
        case KEY_UP:
            --*cursor;
            break;
        case KEY_DOWN:
            ++*cursor;
            break;
        case KEY_PPAGE:
            *cursor -= visible;
            break;
        case KEY_NPAGE:
            *cursor += visible;
            break;
        case KEY_HOME:
            *cursor = 0;
            break;
        case KEY_END:
            *cursor = count - 1;
            break;
        default:
            break;
        }
    }
}

// The null check here covers the dialogs below, which use the module without testing it again.
CursesUi::DIALOG_RESULT CursesUi::OpenLeaf(MenuItem* item, const std::string& path)
{
    if (MenuTreeView::Module(item) == nullptr) {
        m_status_ = "nothing is bound to this item";
        return DIALOG_BACK;
    }
    switch (MenuTreeView::Kind(item)) {
    case MENU_KIND_INFO: {
        // Confirmed fills this in only when it returns false.
        DIALOG_RESULT asked = DIALOG_BACK;
        if (!Confirmed(item, path, &asked)) {
            return asked;
        }
        std::string text;
        BaseModule* module = MenuTreeView::Module(item);
        int key = MenuTreeView::ActionKey(item);
        int ret = Call(path, MenuText::Label(item), [&] { return module->GetStringValue(key, &text); });
        // After a failure ShowText still opens, with the reason on the status line.
        EndCall("", ret);
        return ShowText(path, text);
    }
    case MENU_KIND_ONOFF:
        return OpenOnOff(item, path);
    case MENU_KIND_LIST:
        return OpenList(item, path);
    case MENU_KIND_INPUT:
        return OpenInput(item, path, true);
    case MENU_KIND_ACTION:
        return OpenInput(item, path, false);
    default:
        return DIALOG_BACK;
    }
}

// True when the item may be opened: there is no question, or the user typed y. *result is written
// only on false.
bool CursesUi::Confirmed(MenuItem* item, const std::string& path, DIALOG_RESULT* result)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    std::string label = MenuText::Label(item);
    std::string question;
    // The question may ask the module (how many files): a module call.
    int ret = Call(path, label, [&] {
        // A hook has no result code, so the call reports 0 and EndCall never shows a failure for
        // it.
        question = ControlViewConfirmText(module, key);
        return 0;
    });
    EndCall("", ret);
    if (question.empty()) {
        return true;
    }
    for (;;) {
        DrawFrame(path, kConfirmHelp, false);
        std::vector<std::string> rows;
        AddRows(question, COLS > 2 ? COLS - 2 : 1, &rows);
        rows.push_back("");
        rows.push_back("Do it? [y/N]");
        int row = 1;
        for (const std::string& r : rows) {
            if (row < BodyEnd()) {
                DrawRow(row++, " " + r, A_NORMAL);
            }
        }
        refresh();
        int ch = getch();
        // A resize must not count as an answer, or it would decline the question.
        if (ch == KEY_RESIZE) {
            continue;
        }
        if (ch == 'y' || ch == 'Y') {
            m_status_.clear();
            return true;
        }
        // Any other key declines, q included; only a lost terminal ends the UI. The text stays for
        // the menu's next frame.
        m_status_ = label + ": not done";
        *result = ch == ERR ? DIALOG_QUIT : DIALOG_BACK;
        return false;
    }
}

CursesUi::DIALOG_RESULT CursesUi::ShowText(const std::string& path, const std::string& text)
{
    int top = 0;
    for (;;) {
        // Wrapped anew on each pass, so the text follows a change of the screen width.
        std::vector<std::string> rows = MenuText::WrapLines(text, COLS > 2 ? COLS - 2 : 1);
        int count = static_cast<int>(rows.size());
        int page = BodyRows();
        // With 50 rows and a page of 21, top goes no further than 29. A text shorter than a page
        // makes this negative, which the next test sets to 0, so the order matters.
        if (top > count - page) {
            top = count - page;
        }
        if (top < 0) {
            top = 0;
        }
        std::string help = kTextHelp;
        // Shown only when the text does not fit: "1-21/50" for the first page of that example.
        if (count > page) {
            help += "  " + std::to_string(top + 1) + "-" +
                    std::to_string(top + page < count ? top + page : count) + "/" +
                    std::to_string(count);
        }
        DrawFrame(path, help, false);
        for (int i = 0; i < page && top + i < count; ++i) {
            DrawRow(1 + i, " " + rows[top + i], A_NORMAL);
        }
        if (count == 0) {
            DrawRow(1, " (no text)", A_DIM);
        }
        refresh();

        int ch = getch();
        if (ch == KEY_RESIZE) {
            continue;
        }
        m_status_.clear();
        if (ch == ERR || ch == 'q') {
            return DIALOG_QUIT;
        }
        if (IsBack(ch) || IsEnter(ch)) {
            return DIALOG_BACK;
        }
        switch (ch) {
        case KEY_UP:
            --top;
            break;
        case KEY_DOWN:
            ++top;
            break;
        case KEY_PPAGE:
            top -= page;
            break;
        case KEY_NPAGE:
        case ' ':
            top += page;
            break;
        case KEY_HOME:
            top = 0;
            break;
        case KEY_END:
            // Past the end on purpose; the limit at the top of the loop brings it back to the last
            // full page.
            top = count;
            break;
        default:
            break;
        }
    }
}

CursesUi::DIALOG_RESULT CursesUi::OpenOnOff(MenuItem* item, const std::string& path)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    std::string label = MenuText::Label(item);
    // Starts outside 0 and 1, so a module that reports success without writing a state is shown as
    // unknown.
    int state = -1;
    int ret = Call(path, label, [&] { return module->GetIntValue(key, &state); });
    EndCall("", ret);
    bool known = ret >= 0 && (state == 0 || state == 1);
    std::vector<std::string> header(1, std::string("state in force: ") +
                                           (!known ? "unknown" : state == 1 ? "on" : "off"));
    // The rows' positions are the values: 0 off, 1 on.
    std::vector<std::string> choices = {"off", "on"};
    // An unknown state puts the cursor on "off" but marks neither row.
    int cursor = known ? state : 0;
    int chosen = Choose(path, header, choices, known ? state : -1, &cursor, kChoiceHelp);
    if (chosen == CHOOSE_QUIT) {
        return DIALOG_QUIT;
    }
    if (chosen == CHOOSE_BACK) {
        return DIALOG_BACK;
    }
    // Called even when the state in force is chosen again. A failure also returns to the menu,
    // where the status line gives the reason.
    ret = Call(path, label, [&] { return module->SetIntValue(key, chosen); });
    EndCall(label + ": set to " + choices[chosen], ret);
    return DIALOG_BACK;
}

CursesUi::DIALOG_RESULT CursesUi::OpenList(MenuItem* item, const std::string& path)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    std::string label = MenuText::Label(item);
    std::vector<std::string> choices;
    int ret = Call(path, label, [&] { return module->InitDisplaySringList(key, choices); });
    // An empty list is not an error: BaseModule's own version returns 0 and adds nothing. EndCall
    // reports a negative result; otherwise the status names the lack of choices.
    if (ret < 0 || choices.empty()) {
        EndCall("", ret);
        if (ret >= 0) {
            m_status_ = label + ": no choices";
        }
        return DIALOG_BACK;
    }
    // 0 lies outside the module's range, so a value it never writes counts as unknown. With 3
    // choices, 3 marks row 2, while 0 or 4 marks none.
    int current = 0;
    ret = Call(path, label, [&] { return module->GetIntValue(key, &current); });
    EndCall("", ret);
    int count = static_cast<int>(choices.size());
    // The module counts the entries from 1.
    int marked = ret >= 0 && current >= 1 && current <= count ? current - 1 : -1;
    std::vector<std::string> header(
        1, "in force: " + (marked >= 0 ? choices[marked] : std::string("unknown")));
    int cursor = marked >= 0 ? marked : 0;
    int chosen = Choose(path, header, choices, marked, &cursor, kChoiceHelp);
    if (chosen == CHOOSE_QUIT) {
        return DIALOG_QUIT;
    }
    if (chosen == CHOOSE_BACK) {
        return DIALOG_BACK;
    }
    // Back to the module's counting: the first row, 0, is sent as 1.
    ret = Call(path, label, [&] { return module->SetIntValue(key, chosen + 1); });
    EndCall(label + ": set to " + choices[chosen], ret);
    return DIALOG_BACK;
}

// Serves input and action items alike. show_value is true for an input item, whose value in force
// is read and shown above the prompt; an action has none to read.
CursesUi::DIALOG_RESULT CursesUi::OpenInput(MenuItem* item, const std::string& path,
                                            bool show_value)
{
    BaseModule* module = MenuTreeView::Module(item);
    int key = MenuTreeView::ActionKey(item);
    std::string label = MenuText::Label(item);
    std::vector<std::string> header;
    if (show_value) {
        std::string value;
        int ret = Call(path, label, [&] { return module->GetStringValue(key, &value); });
        EndCall("", ret);
        header.push_back(value);
    }
    std::string entered;
    // On false nothing was entered, and the module is not called.
    if (!EditLine(path, header, MenuTreeView::Name(item), MenuTreeView::PopupType(item) == 1,
                  &entered)) {
        return DIALOG_BACK;
    }
    int ret = Call(path, label, [&] { return module->SetStringValue(key, entered); });
    // An action says what it was given (a copy its destination).
    if (show_value) {
        EndCall(label + ": set to " + entered, ret);
    } else {
        // The text is passed twice: within done_text for a call without progress, and as the
        // detail for one that showed it.
        EndCall(label + ": done, " + entered, ret, entered);
    }
    return DIALOG_BACK;
}

// Returns true with the trimmed text in *value. Esc, Enter on a blank field, Backspace on an empty
// one and a lost terminal return false and leave *value alone. The field starts empty, not with
// the value in force.
bool CursesUi::EditLine(const std::string& path, const std::vector<std::string>& header,
                        const std::string& prompt, bool popup, std::string* value)
{
    std::string text;
    curs_set(1);
    for (;;) {
        DrawFrame(path, kEditHelp, false);
        int row = 1;
        std::vector<std::string> head_rows;
        for (const std::string& h : header) {
            AddRows(h, COLS > 2 ? COLS - 2 : 1, &head_rows);
        }
        for (const std::string& h : head_rows) {
            if (row < BodyEnd()) {
                DrawRow(row++, " " + h, A_NORMAL);
            }
        }
        int width = COLS - 2;
        int left = 0;
        if (popup) {
            // A box in the middle of the screen: its prompt, a blank row, the field.
            width = COLS - 4 > 64 ? 64 : COLS - 4;
            if (width < 8) {
                width = COLS > 2 ? COLS - 2 : 1;
            }
            std::vector<std::string> prompt_rows = MenuText::WrapLines(prompt, width - 4);
            // Four rows beside the prompt: two borders, the blank row and the field. A one-row
            // prompt on 24 lines gives height 5 and top 9, so the field is on row 12 and the lower
            // border on 13.
            int height = static_cast<int>(prompt_rows.size()) + 4;
            int top = (LINES - height) / 2;
            if (top < 1) {
                top = 1;
            }
            left = (COLS - width) / 2;
            for (int r = 0; r < height && top + r < BodyEnd(); ++r) {
                move(top + r, left);
                for (int c = 0; c < width; ++c) {
                    chtype ch = ' ';
                    bool edge_r = r == 0 || r == height - 1;
                    bool edge_c = c == 0 || c == width - 1;
                    // Corners are tested first, since a corner cell lies on both edges.
                    if (edge_r && edge_c) {
                        ch = r == 0 ? (c == 0 ? ACS_ULCORNER : ACS_URCORNER)
                                    : (c == 0 ? ACS_LLCORNER : ACS_LRCORNER);
                    } else if (edge_r) {
                        ch = ACS_HLINE;
                    } else if (edge_c) {
                        ch = ACS_VLINE;
                    }
                    addch(ch);
                }
            }
            for (size_t i = 0; i < prompt_rows.size(); ++i) {
                mvaddnstr(top + 1 + static_cast<int>(i), left + 2, prompt_rows[i].c_str(),
                          width - 4);
            }
            row = top + 2 + static_cast<int>(prompt_rows.size());
            // A border and one blank column on each side: a box 64 wide leaves 60 for the field.
            left += 2;
            width -= 4;
        } else {
            if (!head_rows.empty()) {
                ++row;
            }
            std::vector<std::string> prompt_rows =
                MenuText::WrapLines(prompt, COLS > 2 ? COLS - 2 : 1);
            for (const std::string& p : prompt_rows) {
                // Stops one row early, so a long prompt leaves the last body row to the field.
                if (row < BodyEnd() - 1) {
                    DrawRow(row++, " " + p, A_NORMAL);
                }
            }
            left = 1;
        }
        // The field shows the end of a long value, where the typing happens.
        std::string shown = "> " + text;
        // One column is kept for the cursor: a field 60 wide shows the last 59 characters, and the
        // "> " goes first.
        if (width > 1 && static_cast<int>(shown.size()) > width - 1) {
            shown = shown.substr(shown.size() - (width - 1));
        }
        // On a low screen the field moves up into the body instead of covering the help line.
        if (row >= BodyEnd()) {
            row = BodyEnd() - 1;
        }
        mvaddnstr(row, left, shown.c_str(), width);
        // Comes after all drawing, because drawing moves the cursor too and refresh shows it where
        // it was left.
        move(row, left + static_cast<int>(shown.size()));
        refresh();

        int ch = getch();
        if (ch == KEY_RESIZE) {
            continue;
        }
        m_status_.clear();
        // q is not tested here, since it is a character the user may type.
        if (ch == ERR || ch == kEsc || (IsErase(ch) && text.empty())) {
            break;
        }
        if (IsEnter(ch)) {
            std::string answer = MenuText::Trim(text);
            // A field of blanks only is treated like Esc, so no empty text reaches the module.
            if (answer.empty()) {
                break;
            }
            curs_set(0);
            *value = answer;
            return true;
        }
        // text is not empty here, because Backspace on an empty field has already left the loop.
        // Of the other keys only printable ASCII is added, which keeps out arrow keys and control
        // bytes; past kMaxInput characters typing has no effect.
        if (IsErase(ch)) {
            text.pop_back();
        } else if (ch >= 0x20 && ch < 0x7f && text.size() < kMaxInput) {
            text += static_cast<char>(ch);
        }
    }
    curs_set(0);
    return false;
}
