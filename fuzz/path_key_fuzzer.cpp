// The path and key words of a set command: ConfManager::CmdGetPath over a
// temporary device root, and ConfManager::CmdGetKey.
//
// The first input byte chooses how the text is made: the raw bytes, or
// "path <root>/<bytes>" so that the paths looked up lie in a small tree of
// this run (a writable directory, a file, a link to a directory, a deep
// directory). CmdGetPath only looks paths up; it creates nothing.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfManager.h"
#include "DebugLog.h"
#include "FuzzSupport.h"

namespace {

std::string g_root;

void MakeTree()
{
    char tmpl[] = "/tmp/kv-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        abort();
    }
    g_root = tmpl;
    // An empty device root: the configuration manager reads no file of the host.
    setenv("KORVANE_ROOT", g_root.c_str(), 1);
    for (const char* dir : {"/logs", "/logs/a", "/logs/a/b", "/media"}) {
        (void) mkdir((g_root + dir).c_str(), 0755);
    }
    FILE* f = fopen((g_root + "/file").c_str(), "we");
    if (f != nullptr) {
        fclose(f);
    }
    (void) symlink((g_root + "/logs").c_str(), (g_root + "/link").c_str());
}

void RemoveTree()
{
    for (const char* p : {"/link", "/file"}) {
        (void) unlink((g_root + p).c_str());
    }
    for (const char* dir : {"/logs/a/b", "/logs/a", "/logs", "/media", ""}) {
        (void) rmdir((g_root + dir).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    MakeTree();
    atexit(RemoveTree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string text = (data[0] & 1) ? "path " + g_root + "/" + bytes : bytes;

    ConfManager* conf = ConfManager::GetInstance();
    std::string path = "untouched";
    std::string rsp;
    // The second bit picks the use: a log directory or a copy destination.
    PathUse use = (data[0] & 2) ? PathUse::kCopyDestination : PathUse::kLogDirectory;
    int r = conf->CmdGetPath(&text, path, &rsp, use);
    FUZZ_CHECK(r == 0 || r == -1, "CmdGetPath gave %d", r);
    if (text.find("path") == std::string::npos) {
        FUZZ_CHECK(r == 0 && path == "untouched" && rsp.empty(), "no path word, yet something changed");
    } else if (r == 0) {
        struct stat st;
        FUZZ_CHECK(!path.empty() && path[0] == '/', "not absolute: %s", path.c_str());
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), "no directory: %s", path.c_str());
        FUZZ_CHECK(access(path.c_str(), W_OK) == 0, "not writable: %s", path.c_str());
        FUZZ_CHECK(PathRefusal(path, use) == nullptr, "a name the gate refuses: %s", PrintablePath(path).c_str());
    } else {
        FUZZ_CHECK(path == "untouched", "a refused path was handed out");
    }
    ConfManager::FreeInstance();

    std::string key = "untouched";
    std::string key_rsp;
    int k = ConfManager::CmdGetKey(&bytes, &key_rsp, key);
    if (k == 0) {
        FUZZ_CHECK(key.size() == 16 && bytes.find(key) != std::string::npos, "key '%s'", key.c_str());
        for (char c : key) {
            FUZZ_CHECK(isalnum(static_cast<unsigned char>(c)), "a key with a byte other than a letter or digit");
        }
        FUZZ_CHECK(key_rsp.empty(), "a taken key with a complaint");
    } else {
        FUZZ_CHECK(k == -1 && key == "untouched", "refused key gave %d", k);
        FUZZ_CHECK(key_rsp == "please input 16-digit key\n", "reply '%s'", key_rsp.c_str());
    }
    return 0;
}
