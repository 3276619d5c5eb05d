#include "IniEdit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileWriter.h"

int IniSetEntry(dictionary* dict, const char* key, const char* value)
{
    const char* colon = strchr(key, ':');
    if (colon != nullptr) {
        std::string section(key, static_cast<size_t>(colon - key));
        if (iniparser_find_entry(dict, section.c_str()) == 0 && iniparser_set(dict, section.c_str(), nullptr) != 0) {
            return -1;
        }
    }
    return iniparser_set(dict, key, value);
}

int IniDumpToString(dictionary* dict, std::string* text)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    if (f == nullptr) {
        return -1;
    }
    iniparser_dump_ini(dict, f);
    if (fclose(f) != 0) {
        free(buf);
        return -1;
    }
    text->assign(buf, len);
    free(buf);
    return 0;
}

int IniWriteBack(dictionary* dict, const std::string& path)
{
    std::string text;
    if (IniDumpToString(dict, &text) != 0) {
        return -1;
    }
    return WriteFileAtomic(path, text);
}
