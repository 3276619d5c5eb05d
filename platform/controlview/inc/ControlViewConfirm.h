#ifndef CONTROLVIEW_CONFIRM_H
#define CONTROLVIEW_CONFIRM_H

#include <string>

class BaseModule;

// A question the terminal UI asks before it opens an item that acts at once
// (an info item whose opening deletes or resets something). An addition of
// this stand-in: a board's library has no such call.
//
// The hook gets the item's module and key, on the thread that makes the
// module calls, and returns "" when the item needs no question, else the
// question: what the item will do ("deletes 12 files, 3.4 MiB, in
// /mnt/data/log/"). The terminal UI shows it with "y/N"; only "y" opens the
// item, any other key leaves it unopened. The line menu never asks: scripts
// drive it.

typedef std::string (*ConfirmHook)(BaseModule* module, int key);

// The hook's question for the item, "" without a hook.
std::string ControlViewConfirmText(BaseModule* module, int key);
// Sets the hook; null takes it away. Set it before StartUI.
void ControlViewSetConfirmHook(ConfirmHook hook);

#endif
