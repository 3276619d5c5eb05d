#ifndef CONTROLVIEW_COMMANDUI_H
#define CONTROLVIEW_COMMANDUI_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

class MenuItem;

// Front end 1: a line menu for a serial console. Reads one line per answer
// from `in` and writes to `out` (flushed before every read), so it runs over
// a pipe as well as on a terminal. Runs on the UI thread and makes the module
// calls there.
class CommandUi {
public:
    CommandUi(MenuItem* root, std::istream& in, std::ostream& out);
    virtual ~CommandUi();
    // Runs until the user leaves the top menu, quits with "q", or the input
    // ends. Always 0.
    int Run();

private:
    // What a leaf's dialog ends with.
    typedef enum { LEAF_BACK, LEAF_END } LEAF_RESULT;

    bool ReadAnswer(std::string* line);
    void ShowMenu(const std::vector<MenuItem*>& path);
    LEAF_RESULT OpenLeaf(MenuItem* item);
    LEAF_RESULT OpenInfo(MenuItem* item);
    LEAF_RESULT OpenOnOff(MenuItem* item);
    LEAF_RESULT OpenList(MenuItem* item);
    LEAF_RESULT OpenInput(MenuItem* item, bool show_value);
    void ShowResult(int result);

    MenuItem* m_root_;
    std::istream& m_in_;
    std::ostream& m_out_;
};

#endif
