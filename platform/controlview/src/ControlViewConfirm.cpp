/*
 * Holds the confirm hook in an atomic pointer, so setting and calling it from different threads
 * cannot race.
 */
#include "ControlViewConfirm.h"

#include <atomic>

namespace {

std::atomic<ConfirmHook> g_hook{nullptr};

}  // namespace

std::string ControlViewConfirmText(BaseModule* module, int key)
{
    ConfirmHook hook = g_hook.load();
    return hook != nullptr ? hook(module, key) : std::string();
}

void ControlViewSetConfirmHook(ConfirmHook hook)
{
    g_hook.store(hook);
}
