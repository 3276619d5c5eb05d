/*
 * Turns the command line into one options record and hands it to a server whose Run serves until a
 * signal stops it; Run's result becomes the exit status. Arguments are read left to right, so a
 * repeated option replaces the earlier value. A bad one ends the program with 64 before the server
 * object exists.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "ModemSimServer.h"

namespace {

const char kUsage[] =
    "Usage: modem-sim [OPTION]...\n"
    "Stands in for the board's modem log daemons: listens on the abstract sockets\n"
    "\"pelkmodem\" and \"modem_log_service\" and answers their commands.\n"
    "\n"
    "  --pidfile FILE            write the pid once both sockets listen; removed at exit\n"
    "  --record FILE             append every byte received (both daemons) to FILE\n"
    "  --record-pelkmodem FILE   append what the pelkmodem socket received\n"
    "  --record-modemlog FILE    append what the modem_log_service socket received\n"
    "  --silent                  read requests, never answer\n"
    "  --error                   answer \"ERROR\" to every request\n"
    "  --close                   close each connection without an answer\n"
    "  --control FILE            re-read for every request: normal|silent|error|close,\n"
    "                            optionally after a daemon name; overrides the above\n"
    "  --help                    this text\n"
    "\n"
    "Stops cleanly on SIGTERM or SIGINT. See docs/modem-sim.md.\n";

}  // namespace

int main(int argc, char** argv)
{
    sim_options_t options;
    // The struct gives this field no default, so without this line a run with no mode switch would
    // pass on an indeterminate value.
    options.mode = SIM_MODE_NORMAL;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Stays null for switches; otherwise it points at the field the next argument fills, so
        // one check below serves every file option.
        std::string* value_of = nullptr;
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--silent") {
            options.mode = SIM_MODE_SILENT;
        } else if (arg == "--error") {
            options.mode = SIM_MODE_ERROR;
        } else if (arg == "--close") {
            options.mode = SIM_MODE_CLOSE;
        } else if (arg == "--pidfile") {
            value_of = &options.pidfile;
        } else if (arg == "--record") {
            value_of = &options.record_all;
        } else if (arg == "--record-pelkmodem") {
            value_of = &options.record_pelkmodem;
        } else if (arg == "--record-modemlog") {
            value_of = &options.record_modemlog;
        } else if (arg == "--control") {
            value_of = &options.control_file;
        } else {
            fprintf(stderr, "modem-sim: unknown option %s\n%s", arg.c_str(), kUsage);
            return 64;
        }
        if (value_of != nullptr) {
            // The bound is tested first so that a missing value is never dereferenced. Taking the
            // value advances i: "--pidfile p" at i = 1 resumes at 3.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                fprintf(stderr, "modem-sim: %s needs a file name\n", arg.c_str());
                return 64;
            }
            *value_of = argv[++i];
        }
    }

    ModemSimServer server(options);
    return server.Run();
}
