#ifndef CONTROLVIEW_CONTROLVIEWPROGRESS_H
#define CONTROLVIEW_CONTROLVIEWPROGRESS_H

// How far the module call under way has got, for the front end to show
// while it waits. An addition of this stand-in: a board's library does not
// have it, so code that must also link against one calls it only where this
// header is found (__has_include).
//
// A module may call it from any thread, as often as it likes, while one of
// its value operations runs ("packing: archive 1.5 MiB of 40.0 MiB logs").
// The terminal UI shows the latest text on its status line beside the time
// the call has taken, redrawn four times a second; the line menu shows
// nothing of it (a serial console script reads its output). A text given
// while no call runs is dropped when the next call begins; null or "" clears.
void ControlViewReportProgress(const char* text);

#endif
