#ifndef KORVANE_MODEMDAEMONSIM_H
#define KORVANE_MODEMDAEMONSIM_H

#include <map>
#include <string>

// Which of the two modem log daemons a request reached.
typedef enum {
    SIM_PELKMODEM = 0,   // abstract name "pelkmodem"
    SIM_MODEMLOG = 1,    // abstract name "modem_log_service"
} SIM_DAEMON_TYPE;

// The state and the command language of the two modem log daemons, without
// any I/O: ModemSimServer feeds it one request line at a time (line end
// already removed) and sends back what it answers. Owned by the server, used
// on its one thread.
//
// Replies carry no line end. Every accepted command answers with a text that
// holds "OK" (queries add the value behind it: "OK ON", "OK 50"); anything
// it does not understand answers "ERROR", which holds none of the words the
// manager looks for.
class ModemDaemonSim {
public:
    ModemDaemonSim();
    virtual ~ModemDaemonSim();

    // The reply to one request line; false for a blank line, which gets no
    // answer at all.
    bool Answer(SIM_DAEMON_TYPE daemon, const std::string& line, std::string* reply);

private:
    struct target_s {
        std::string log_state;   // "ON", "OFF" or "USB"
        std::string overwrite;   // "ENABLE" or "DISABLE"
        int file_size;
        int internal_size;
        int external_size;
    };

    std::string AnswerPelkmodem(const std::string& line);
    std::string AnswerModemLog(const std::string& line);

    std::map<std::string, target_s> m_targets_;   // "5MODE", "GNSS", "AG-DSP"
    std::string m_agdsp_output_;                  // "OFF", "UART" or "USB"
    std::string m_agdsp_pcm_;                     // "ON" or "OFF"
    std::map<std::string, int> m_switches_;       // "armlog" ... "caplog": 0 or 1
    int m_loglevel_;
};

#endif
