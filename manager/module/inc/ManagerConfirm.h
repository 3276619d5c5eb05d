#ifndef KORVANE_MANAGERCONFIRM_H
#define KORVANE_MANAGERCONFIRM_H

#include <string>
#include <vector>

class BaseModule;

// The questions the full-screen UI asks before the items that act as soon
// as they are opened: "AP log delete", "AP log file package" (packs, then
// deletes the logs) and "Restore defaults". Each says what will happen, with
// the files and bytes concerned. "" for every other item.
std::string ManagerConfirmText(BaseModule* module, int key);

// The files of `dir` (its regular files, not below it) that an item deletes:
// with `ap_only` those of the AP logs ("delete ap all"), else all of them
// ("package all"). Their count and bytes in *files and *bytes; -1 when
// `dir` cannot be read.
int CountLogFiles(const std::string& dir, bool ap_only, size_t* files, unsigned long long* bytes);

#endif
