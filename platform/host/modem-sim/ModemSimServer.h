#ifndef KORVANE_MODEMSIMSERVER_H
#define KORVANE_MODEMSIMSERVER_H

#include <list>
#include <string>

#include "ModemDaemonSim.h"

// How the simulator treats a request line.
typedef enum {
    SIM_MODE_NORMAL = 0,   // answer as the daemon would
    SIM_MODE_SILENT = 1,   // read it, answer nothing, keep the connection open
    SIM_MODE_ERROR = 2,    // answer "ERROR" whatever the command
    SIM_MODE_CLOSE = 3,    // close the connection without an answer
} SIM_MODE_TYPE;

typedef struct sim_options_s {
    std::string pidfile;            // written once both sockets listen; removed at exit
    std::string record_all;         // every byte received, both daemons, in order
    std::string record_pelkmodem;   // the bytes the pelkmodem socket received
    std::string record_modemlog;    // the bytes the modem_log_service socket received
    std::string control_file;       // re-read for every request line; see ParseControl
    SIM_MODE_TYPE mode;             // used when no control file says otherwise
} sim_options_t;

// The two listening abstract sockets and their connections, served by one
// poll loop on the calling thread until SIGTERM or SIGINT arrives.
class ModemSimServer {
public:
    explicit ModemSimServer(const sim_options_t& options);
    virtual ~ModemSimServer();

    // 0 after a clean stop by signal, 1 when the sockets cannot be set up.
    int Run();

    // Reads a control text: lines of a mode word ("normal", "silent",
    // "error", "close"), optionally after a daemon name ("pelkmodem silent",
    // "modem_log_service error"). Later lines win; "#" starts a comment.
    // Returns the mode for `daemon`, `fallback` when no line applies.
    static SIM_MODE_TYPE ParseControl(const std::string& text, SIM_DAEMON_TYPE daemon,
                                      SIM_MODE_TYPE fallback);

private:
    struct client_s {
        int fd;
        SIM_DAEMON_TYPE daemon;
        std::string pending;   // bytes of a line whose line feed has not come yet
    };

    int Listen(SIM_DAEMON_TYPE daemon);
    int WritePidFile();
    void AcceptClient(int listen_fd, SIM_DAEMON_TYPE daemon);
    // false when the connection is to be closed.
    bool ServeClient(client_s* client);
    SIM_MODE_TYPE CurrentMode(SIM_DAEMON_TYPE daemon);
    void Record(SIM_DAEMON_TYPE daemon, const char* data, size_t len);
    void CloseAll();

    sim_options_t m_options_;
    ModemDaemonSim m_sim_;
    int m_listen_fd_[2];
    int m_signal_fd_;
    std::list<client_s> m_clients_;
    bool m_pidfile_written_;
};

#endif
