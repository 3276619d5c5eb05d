#ifndef KORVANE_CONFSETFIXTURE_H
#define KORVANE_CONFSETFIXTURE_H

#include <string>

#include "TestSupport.h"

namespace korvane_test {

// A small device root with the rsyslog files of a board: "etc/rsyslog.conf"
// including "mnt/data/rsyslog.d/*.conf", and the default rule file there with
// the four output channels under "mnt/data/log/" and rules for the system,
// kernel and current logs (no user-log rule). Texts given to the helpers may
// name "@ROOT@" and "@LOG@" (the log directory, ending in "/").
class ConfSetTree {
public:
    ConfSetTree() : m_root(m_dir.path())
    {
        WriteMain("");
        WriteDefault(DefaultText());
        MakeDirs(m_dir.at("mnt/data/log"));
    }

    std::string root() const { return m_dir.path(); }
    std::string at(const std::string& rel) const { return m_dir.at(rel); }
    std::string LogDir() const { return m_dir.at("mnt/data/log/"); }
    std::string MainPath() const { return m_dir.at("etc/rsyslog.conf"); }
    std::string DropInDir() const { return m_dir.at("mnt/data/rsyslog.d/"); }
    std::string DefaultPath() const { return DropInDir() + "talvex-rsyslog-default.conf"; }
    std::string IniPath() const { return DropInDir() + "korvane.ini"; }

    std::string Sub(std::string text) const
    {
        Replace(&text, "@ROOT@", m_dir.path());
        Replace(&text, "@LOG@", LogDir());
        return text;
    }

    static std::string DefaultText()
    {
        return "# factory rules\n"
               "$outchannel syslog,@LOG@syslog,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
               "$outchannel kernlog,@LOG@kern.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
               "$outchannel userlog,@LOG@user.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
               "$outchannel currentlog,@LOG@current.log,10485760,/usr/bin/rsyslog-script/rotate.sh\n"
               "*.*;kern.none\t:omfile:$syslog;TalvexTemplate\n"
               "kern.*\t:omfile:$kernlog;TalvexTemplate\n"
               "*.*\t:omfile:$currentlog;TalvexTemplate\n";
    }

    // The main file: the template the rules use, `extra` lines, the include.
    // No imuxsock socket: a check run must never touch the host's /dev/log.
    void WriteMain(const std::string& extra)
    {
        WriteFile(MainPath(), Sub("module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                                  "$template TalvexTemplate,\"%TIMESTAMP% %HOSTNAME% %syslogtag%%msg%\\n\"\n" +
                                  extra + "$IncludeConfig @ROOT@/mnt/data/rsyslog.d/*.conf\n"));
    }
    void WriteDefault(const std::string& text) { WriteFile(DefaultPath(), Sub(text)); }
    std::string ReadDefault() const { return ReadFile(DefaultPath()); }

private:
    static void Replace(std::string* text, const std::string& from, const std::string& to)
    {
        size_t pos = 0;
        while ((pos = text->find(from, pos)) != std::string::npos) {
            text->replace(pos, from.size(), to);
            pos += to.size();
        }
    }

    TempDir m_dir;
    ScopedRoot m_root;
};

}  // namespace korvane_test

#endif
