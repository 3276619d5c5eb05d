#ifndef KORVANE_KORVANEMONITOR_H
#define KORVANE_KORVANEMONITOR_H

// Listens to the kernel's uevent broadcasts on a detached thread of its own
// and writes every event's strings to the diagnostic log (debug level); it
// acts on nothing. Created and started by the command invoker at the first
// command, and runs until the process ends: deleting the object does not
// stop the thread, which after the socket is open uses only its own copies.
class KorvaneMonitor {
public:
    KorvaneMonitor();
    virtual ~KorvaneMonitor();

    // Starts the listener thread: 0, or -1 when it cannot be created.
    int StartWork();
    static void* ListenThreadFunc(void* params);
    // Reads every event waiting on `uevent_fd`, and the error of an
    // overrun (counted, with a line); 0.
    int UeventHandle(int uevent_fd);
    // Logs the strings of one event block, which ends in two zero bytes; 0.
    int UeventParse(char* msg);

private:
    int m_uevent_fd_;
    // Receive-buffer overruns seen: each lost events.
    unsigned m_overruns_;
};

#endif
