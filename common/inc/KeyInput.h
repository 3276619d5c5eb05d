#ifndef KORVANE_KEYINPUT_H
#define KORVANE_KEYINPUT_H

// "set ap gcry key -" in the clients (korvanectl, korvane-dbus): the key is
// read from standard input instead of the command line, where every user of
// the board could read it in /proc/PID/cmdline.

#include <cstddef>
#include <string>

// True for the words "set ap gcry key -" (in any case, as the service
// lower-cases them), and nothing more.
bool AsksKeyFromStdin(char** words, int count);

// Reads one line from standard input into *line, without its line end (LF
// or CR LF); on a terminal with the prompt "Key: " on standard error and the
// echo off, put back on every way out, SIGINT, SIGTERM, SIGHUP and SIGQUIT
// included. Reads one byte at a time, so what follows the line stays unread,
// and stops after `limit` bytes. 0, or -1 with errno on a read error.
int ReadKeyLine(std::string* line, size_t limit);

#endif
