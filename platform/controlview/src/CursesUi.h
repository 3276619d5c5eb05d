#ifndef CONTROLVIEW_CURSESUI_H
#define CONTROLVIEW_CURSESUI_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CallThread;
class MenuItem;
struct screen;

// Front end 2: a full-screen terminal UI with ncurses on standard input and
// output. Row 0 is the title bar (the menu path, "[busy]" while a module
// call runs), the second last row the key help, the last row the status line
// (the time a call has taken and its progress while it runs, the reason of a
// failed call). Runs and draws on the UI thread; the module calls run on a
// CallThread of its own, one at a time, so that the status line keeps
// counting while a call takes long.
class CursesUi {
public:
    explicit CursesUi(MenuItem* root);
    virtual ~CursesUi();
    // Runs until the user leaves the top menu or quits with "q". -1 when
    // standard input and output are not a usable terminal (nothing was
    // drawn), else 0.
    int Run();

private:
    // Results of Choose below 0.
    static const int CHOOSE_BACK = -1;
    static const int CHOOSE_QUIT = -2;
    typedef enum { DIALOG_BACK, DIALOG_QUIT } DIALOG_RESULT;

    int Choose(const std::string& path, const std::vector<std::string>& header,
               const std::vector<std::string>& choices, int marked, int* cursor,
               const char* help);
    DIALOG_RESULT OpenLeaf(MenuItem* item, const std::string& path);
    DIALOG_RESULT ShowText(const std::string& path, const std::string& text);
    // The confirm hook's question for the item, asked with "y/N": true to
    // go on (no question, or "y"); false with the status line saying so.
    bool Confirmed(MenuItem* item, const std::string& path, DIALOG_RESULT* result);
    DIALOG_RESULT OpenOnOff(MenuItem* item, const std::string& path);
    DIALOG_RESULT OpenList(MenuItem* item, const std::string& path);
    DIALOG_RESULT OpenInput(MenuItem* item, const std::string& path, bool show_value);
    bool EditLine(const std::string& path, const std::vector<std::string>& header,
                  const std::string& prompt, bool popup, std::string* value);

    void DrawFrame(const std::string& path, const std::string& help, bool busy);
    void DrawRow(int row, const std::string& text, int attr);
    void Busy(const std::string& path, const std::string& what, const std::string& since);
    // Makes one module call while the status line shows "waiting for
    // <what> ...", the time taken and the module's progress. The call's result.
    int Call(const std::string& path, const std::string& what, const std::function<int()>& call);
    // `detail`, when given, follows the done text of long work too.
    void EndCall(const std::string& what, int result, const std::string& detail = "");

    MenuItem* m_root_;
    struct screen* m_screen_;
    std::string m_status_;
    std::unique_ptr<CallThread> m_calls_;
    // Of the last call: its item, whether it reported progress, how long it took.
    std::string m_call_what_;
    bool m_call_progress_ = false;
    double m_call_seconds_ = 0;
};

#endif
