#ifndef CONTROLVIEW_PROGRESSNOTE_H
#define CONTROLVIEW_PROGRESSNOTE_H

#include <string>

// The front ends' side of ControlViewReportProgress: the latest text a
// module gave, kept under a lock, since the module may report from any
// thread while the UI thread draws.

// The latest text; "" when none was given since the last clear.
std::string ControlViewProgressText();

// Forgets the text: a call begins, or ended.
void ControlViewClearProgress();

#endif
