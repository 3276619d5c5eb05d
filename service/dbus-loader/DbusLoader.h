#ifndef KORVANE_DBUSLOADER_H
#define KORVANE_DBUSLOADER_H

#include <string>

// The service does not link libdbus-1: it loads it when D-Bus is first
// used. A board that leaves the service off the bus (System:dbus = 0, as it
// ships) then never maps libdbus-1 and what it brings in (libsystemd,
// libgcrypt and the compression libraries), about a megabyte of the
// daemon's resident memory.
//
// The library is loaded by the first call of any libdbus-1 function the
// service uses (this module defines each of them and forwards it to the
// real one), or by DbusLibraryLoaded, which should come first: it says why
// the library could not be had, where a forwarded call can only end the
// process.

// Loads libdbus-1 if that has not been done: true once it and every
// function the service calls are there, else false with the reason in
// *why.
bool DbusLibraryLoaded(std::string* why);

// The file name the library is loaded by (its soname).
const char* DbusLibraryName();

#endif
