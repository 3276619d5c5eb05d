#ifndef KORVANE_ENGINI_H
#define KORVANE_ENGINI_H

// The manager's direct access to the rsyslog ini "/mnt/data/rsyslog.d/korvane.ini",
// in which the service keeps its own switches and the manager keeps where
// modem logs go ("Property:ro.modem.dest"). Nothing is cached: every call
// loads the whole file, so values the service wrote in the meantime are seen
// at once, and every change writes the whole file back crash-safe. Keys are
// iniparser keys, section and key joined by a colon, matched without regard
// to case. There is no lock against the service, which rewrites the same
// file from its own process: the later writer wins.
class EngIni {
public:
    // Restores the working file from the read-only default
    // "/etc/rsyslog.d/korvane.ini" when it is missing or empty. 0, or -1
    // when neither file exists or the copy cannot be written.
    static int Check_file();
    // 0 when the working file has content, 1 when it is empty, -1 when it
    // cannot be opened.
    static int Check_File_Content();
    // The value of `key`, "" when the key is absent, nullptr when the file
    // cannot be loaded. The text stays valid until this thread's next call.
    static const char* EngIni_GetString(const char* key);
    // The value of `key`, 0 when the key is absent or the file cannot be
    // loaded.
    static int EngIni_GetInt(const char* key);
    // Sets `key` (its section is added when missing) and writes the file
    // back. 0, or -1 when the file cannot be loaded (it is never created
    // here) or written (it is then left as it was).
    static int EngIni_Set(const char* key, const char* value);
};

#endif
