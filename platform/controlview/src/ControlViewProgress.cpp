/*
 * Keeps one progress text behind a mutex, so the thread doing a call can replace it while the UI
 * thread takes a copy; null clears it.
 */
#include "ControlViewProgress.h"

#include <mutex>

#include "ProgressNote.h"

namespace {

std::mutex g_lock;
std::string g_text;

}  // namespace

void ControlViewReportProgress(const char* text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_text = text != nullptr ? text : "";
}

std::string ControlViewProgressText()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_text;
}

void ControlViewClearProgress()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_text.clear();
}
