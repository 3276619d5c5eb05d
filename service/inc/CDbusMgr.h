#ifndef KORVANE_CDBUSMGR_H
#define KORVANE_CDBUSMGR_H

#include <dbus/dbus.h>
#include <string>

// The service's command interface on the D-Bus system bus, beside the
// socket server: a "sendcmd" method call carries one command text and gets
// the reply text back. Created by CControlMgr whether or not D-Bus is
// enabled; StartWork runs once at start-up when the service ini enables it.
//
// The bus work (connection, name, dispatch loop, signals) is the platform
// helper's; the callbacks here run on the helper's loop thread, one call at
// a time, and reach the object through m_instance.
//
// The class also holds a signal front-end ("sendreq" in, "sendrsp" out) that
// nothing starts: a broadcast signal has no sender that the bus policy could
// restrict, so starting it would let any client on the bus run root
// commands.
class CDbusMgr {
public:
    CDbusMgr();
    virtual ~CDbusMgr();

    // Starts the method listener thread: 0, or -1 when the thread cannot be
    // created.
    int StartWork();
    static CDbusMgr* GetInstance();

    static void* MethodAcceptAndRWThread(void* arg);
    // Runs the method loop on the calling thread until the bus connection
    // drops (or cannot be made); 0 then.
    int HandleMethodAcceptandRW();
    // Answers one method call: 0 when it was for us (answered or dropped as
    // unfit), -1 when the message lacks its interface, member or path.
    static int DealCmdMethodCallback(DBusMessage* msg, DBusConnection* conn);

    static void* SignalAcceptAndRWThread(void* arg);
    // Runs the signal loop on the calling thread; the helper's result.
    int HandleSignalAcceptandRW();
    // Answers one "sendreq" signal with a "sendrsp" signal: 0, or -1 for any
    // other signal and for a request without a string argument.
    static int DealCmdCallback(DBusMessage* msg);

    int DistrCommand(std::string* req, std::string* rsp);

private:
    static CDbusMgr* m_instance;
};

#endif
