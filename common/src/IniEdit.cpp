#include "IniEdit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "Diagnostics.h"
#include "FileWriter.h"

int IniSetEntry(dictionary* dict, const char* key, const char* value)
{
    const char* colon = strchr(key, ':');
    if (colon != nullptr) {
        std::string section(key, static_cast<size_t>(colon - key));
        // iniparser's dump goes section by section, so an entry whose section is not in the
        // dictionary would not be written. For "main:level", "main" is added first if it is
        // missing.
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
    // fclose flushes the stream; buf and len are final only after it.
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

IniFile::~IniFile()
{
    if (m_dict != nullptr) {
        iniparser_freedict(m_dict);
    }
}

int IniFile::Load(const std::string& path)
{
    // A missing file is no error of its own to shout about: iniparser would
    // print "cannot open" on standard error; the caller says what it means.
    if (access(path.c_str(), F_OK) != 0) {
        return -1;
    }
    dictionary* dict = iniparser_load(path.c_str());
    if (dict == nullptr) {
        return -1;
    }
    if (m_dict != nullptr) {
        iniparser_freedict(m_dict);
    }
    m_dict = dict;
    m_path = path;
    return 0;
}

const char* IniFile::GetString(const char* key, const char* not_found) const
{
    if (m_dict == nullptr) {
        return not_found;
    }
    return iniparser_getstring(m_dict, key, not_found);
}

int IniFile::GetInt(const char* key, int not_found) const
{
    if (m_dict == nullptr) {
        return not_found;
    }
    return iniparser_getint(m_dict, key, not_found);
}

int IniFile::Set(const char* key, const char* value)
{
    if (m_dict == nullptr) {
        return -1;
    }
    return IniSetEntry(m_dict, key, value);
}

int IniFile::WriteBack()
{
    if (m_dict == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return IniWriteBack(m_dict, m_path);
}

int IniSetFileEntry(const std::string& path, const char* key, const char* value, IniStep* failed)
{
    IniStep step = IniStep::kNone;
    IniFile ini;
    if (ini.Load(path) != 0) {
        step = IniStep::kLoad;
    } else if (ini.Set(key, value) != 0) {
        step = IniStep::kSet;
    } else if (ini.WriteBack() != 0) {
        step = IniStep::kWrite;
    }
    int saved = errno;
    if (failed != nullptr) {
        *failed = step;
    }
    errno = saved;
    return step == IniStep::kNone ? 0 : -1;
}

int IniSetFileNumber(const std::string& path, const char* section, const char* key, int value)
{
    IniStep failed = IniStep::kNone;
    std::string entry = std::string(section) + ":" + key;
    if (IniSetFileEntry(path, entry.c_str(), std::to_string(value).c_str(), &failed) == 0) {
        return 0;
    }
    if (failed == IniStep::kLoad) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "%s, open fail, file does not exist", "LibIni_SetString");
    } else if (failed == IniStep::kWrite) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "%s: write %s failed: %s", "LibIni_SetString", path.c_str(),
                     strerror(errno));
    }
    return -1;
}
