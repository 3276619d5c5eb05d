#ifndef KORVANE_INIEDIT_H
#define KORVANE_INIEDIT_H

#include <iniparser.h>
#include <string>

// Changing an ini file the way every writer of the project does: load the
// whole file with iniparser, set one "section:key" entry, write the whole
// dictionary back crash-safe.

// Sets `key` ("section:key") to `value`. iniparser only writes the entries of
// sections it knows, so an entry of a new section would be dropped silently
// on the next dump: the section is created first. 0, or -1.
int IniSetEntry(dictionary* dict, const char* key, const char* value);

// The whole dictionary in iniparser's ini format. 0, or -1.
int IniDumpToString(dictionary* dict, std::string* text);

// Replaces the file at `path` with the dictionary, crash-safe (the old file's
// mode is kept). 0, or -1 with errno kept.
int IniWriteBack(dictionary* dict, const std::string& path);

#endif
