#ifndef KORVANE_INIEDIT_H
#define KORVANE_INIEDIT_H

#include <iniparser.h>
#include <string>

// Reading and changing an ini file the way every reader and writer of the
// project does: load the whole file with iniparser, get or set
// "section:key" entries, write the whole dictionary back crash-safe, so the
// entries of other writers of the same file stay.

// Sets `key` ("section:key") to `value`. iniparser only writes the entries of
// sections it knows, so an entry of a new section would be dropped silently
// on the next dump: the section is created first. 0, or -1.
int IniSetEntry(dictionary* dict, const char* key, const char* value);

// The whole dictionary in iniparser's ini format. 0, or -1.
int IniDumpToString(dictionary* dict, std::string* text);

// Replaces the file at `path` with the dictionary, crash-safe (the old file's
// mode is kept). 0, or -1 with errno kept.
int IniWriteBack(dictionary* dict, const std::string& path);

// One ini file loaded whole, for the life of the object. Keys are matched
// without regard to case. One thread at a time.
class IniFile {
public:
    IniFile() = default;
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Loads the file at `path`: 0, or -1 when it cannot be loaded. A missing
    // file is never created.
    int Load(const std::string& path);
    // The value of `key`, or `not_found` when the key is absent or nothing is
    // loaded. The text lives as long as the object and its next Set.
    const char* GetString(const char* key, const char* not_found) const;
    int GetInt(const char* key, int not_found) const;
    // IniSetEntry on the loaded dictionary. 0, or -1.
    int Set(const char* key, const char* value);
    // The whole dictionary back to the file it was loaded from, crash-safe.
    // 0, or -1 with errno kept.
    int WriteBack();

private:
    dictionary* m_dict = nullptr;
    std::string m_path;
};

// The step of IniSetFileEntry that failed.
enum class IniStep { kNone, kLoad, kSet, kWrite };

// Loads the file at `path`, sets `key` to `value` and writes the file back
// crash-safe. 0, or -1 with *failed (when given) naming the step that failed
// and, for kWrite, errno kept. The file is never created: a missing file is a
// kLoad failure.
int IniSetFileEntry(const std::string& path, const char* key, const char* value, IniStep* failed = nullptr);

// IniSetFileEntry of the number `value` under "section:key", with a
// diagnostic line naming the step that failed. 0, or -1.
int IniSetFileNumber(const std::string& path, const char* section, const char* key, int value);

#endif
