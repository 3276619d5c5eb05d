#include "EngIni.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "FileWriter.h"
#include "IniEdit.h"
#include "KorvaneManagerLog.h"

namespace {

// Copies the default over the working file through the one crash-safe
// writer rather than "cp -f", which truncates the working file first: a
// crash in between would leave the service's switches in an empty file.
int CopyDefault(const std::string& from, const std::string& to)
{
    std::string bytes;
    struct stat st;
    if (ReadWholeFile(from, &bytes) != 0 || stat(from.c_str(), &st) != 0) {
        UM_ERROR("file:%s can not read, errno = %d", from.c_str(), errno);
        return -1;
    }
    if (WriteFileAtomic(to, bytes, st.st_mode & 07777) != 0) {
        UM_ERROR("file:%s can not write, errno = %d", to.c_str(), errno);
        return -1;
    }
    return 0;
}

}  // namespace

int EngIni::Check_file()
{
    std::string working = KorvaneIniPath();
    std::string fallback = FactoryKorvaneIniPath();
    if (access(working.c_str(), F_OK) != 0) {
        if (access(fallback.c_str(), F_OK) != 0) {
            UM_ERROR("file:%s does not exist", fallback.c_str());
            return -1;
        }
        if (CopyDefault(fallback, working) != 0) {
            return -1;
        }
    }
    if (Check_File_Content() == 1 && CopyDefault(fallback, working) != 0) {
        return -1;
    }
    return 0;
}

int EngIni::Check_File_Content()
{
    std::string working = KorvaneIniPath();
    FILE* f = fopen(working.c_str(), "re");
    if (f == nullptr) {
        UM_ERROR("file:%s can not open", working.c_str());
        return -1;
    }
    int c = fgetc(f);
    (void) fclose(f);
    if (c == EOF) {
        UM_ERROR("file:%s is empty", working.c_str());
        return 1;
    }
    return 0;
}

const char* EngIni::EngIni_GetString(const char* key)
{
    // The value must outlive the dictionary it came from; one buffer per
    // thread, replaced by the next call, keeps it without a leak.
    static thread_local std::string value;
    IniFile ini;
    if (ini.Load(KorvaneIniPath()) != 0) {
        UM_ERROR("iniparser_load fail");
        return nullptr;
    }
    value = ini.GetString(key, "");
    return value.c_str();
}

int EngIni::EngIni_GetInt(const char* key)
{
    IniFile ini;
    if (ini.Load(KorvaneIniPath()) != 0) {
        UM_ERROR("iniparser_load fail");
        return 0;
    }
    return ini.GetInt(key, 0);
}

int EngIni::EngIni_Set(const char* key, const char* value)
{
    // Durable when it returns: the writer syncs the file and its directory.
    IniStep failed = IniStep::kNone;
    if (IniSetFileEntry(KorvaneIniPath(), key, value, &failed) == 0) {
        return 0;
    }
    if (failed == IniStep::kLoad) {
        UM_ERROR("iniparser_load fail");
    } else if (failed == IniStep::kSet) {
        UM_ERROR("iniparser_set fail");
    } else {
        UM_ERROR("open fail, errno = %d", errno);
    }
    return -1;
}
