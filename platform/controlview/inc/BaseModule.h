#ifndef CONTROLVIEW_BASEMODULE_H
#define CONTROLVIEW_BASEMODULE_H

#include <string>
#include <vector>

class MenuItem;

// Base of every module the menus are bound to. The framework calls the value
// operations with the item's action key while the UI runs, one call at a
// time and always from one thread (the line menu's UI thread; the terminal
// UI's calling thread, so that it can keep drawing meanwhile), never from
// the thread that started the UI; a result of 0 is success and a negative
// result a failure, whose reason the front end shows (see ResultText.h). A
// long call may report how far it has got (see ControlViewProgress.h).
//
// The virtual operations stay in this order: a board's library calls them
// through the same slots.
class BaseModule {
public:
    virtual ~BaseModule();
    // Fills the tree under `rootMenu`; called by the application, never by
    // the framework. Default: adds nothing, 0.
    virtual int InitMenuTree(MenuItem* rootMenu);
    // Default: 0.
    virtual int DoAction(int key);
    // The four value operations default to -1: the module has no such value.
    virtual int SetStringValue(int key, std::string value);
    virtual int SetIntValue(int key, int value);
    virtual int GetStringValue(int key, std::string* value);
    virtual int GetIntValue(int key, int* value);
    // The choices of a list item. Default: leaves the list alone, 0.
    virtual int InitDisplaySringList(int key, std::vector<std::string>& list);
    // The last four are not used by the stand-in's front ends. Defaults:
    // leave every argument alone, 0.
    virtual int SetButtonStringList(std::string name, std::string value,
                                    std::vector<std::string> list, std::string* out);
    virtual int InitDisplayButton(std::vector<std::string>& names, std::vector<int>& values);
    virtual int InitInputItemInfo(std::string name, std::vector<std::string>& labels,
                                  std::vector<std::string>& values, int& count);
    virtual int InitDropDownItemInfo(std::string name, std::vector<std::string>& labels,
                                     std::vector<std::string>& values, int& selected);
};

#endif
