#ifndef CONTROLVIEW_RESULTTEXT_H
#define CONTROLVIEW_RESULTTEXT_H

#include <string>

// How the front ends turn a module's negative result into the reason they
// show. An addition of this stand-in: a board's library shows failures its
// own way.
//
// The default table knows korvane-manager's result codes:
//   -1  "the action failed (-1)"
//   -2  "no command for this item (-2)"
//   -3  "refused, or the path is not writable (-3)"
//   -5  "the modem log daemon did not answer OK (-5)"
//   -6  "the value must be a number of at least 1 (-6)"
//   -7  "no place for the answer (-7)"
//   -9  "the answer is not a valid value (-9)"
//   -11 "cannot connect to korvane-service (-11)"
//   -12 "no answer from korvane-service (-12)"
//   -13 "sending to korvane-service failed (-13)"
//   -14 "larger than the available space (-14)"
//   -15 "the copy failed (-15)"
// and gives "failed (N)" for any other code.

typedef std::string (*ResultTextHook)(int result);

// The reason for `result`: the hook's text when one is set, else the table's.
std::string ControlViewResultText(int result);
// Replaces the table; null puts it back. Set it before StartUI: the UI thread
// calls it.
void ControlViewSetResultTextHook(ResultTextHook hook);

#endif
