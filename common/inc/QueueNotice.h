#ifndef KORVANE_QUEUENOTICE_H
#define KORVANE_QUEUENOTICE_H

#include <string>

// The service and its clients agree on one optional exchange over the
// command socket, outside the command text: a client whose socket is bound,
// before it connects, to an abstract address whose name begins with
// kQueueClientName ("korvane-queue/") is told at once, before the reply,
// when its command waits in the queue behind other work, by one line
//
//     +queued AHEAD SECONDS TEXT\n
//
// AHEAD the commands before it (the running one included), SECONDS how long
// they may take by the clients' waits (ReplyWait), TEXT the running command
// as the service got it (keys masked). The reply follows as it always does.
// A client whose socket is not bound so gets exactly the reply, byte for
// byte, as before; a service that knows nothing of this never looks at the
// client's address; and the command text is the same either way.
const char kQueueClientName[] = "korvane-queue/";
const char kQueueNoticePrefix[] = "+queued ";

// Binds the unconnected socket `fd` to an abstract address of that kind,
// unique to the process: 0, or -1 (the socket then asks nothing).
int AskForQueueNotices(int fd);

// Whether the peer of the connected socket `fd` asks for the notices.
bool PeerAsksForQueueNotices(int fd);

struct QueueNotice {
    int ahead = 0;
    long seconds = 0;
    std::string running;
};

// The notice line, "\n" included.
std::string FormatQueueNotice(const QueueNotice& notice);

// Takes one whole notice line from the front of *received into *notice:
// 1 when one was there (and removed), 0 when *received begins with no
// notice, -1 when it may be the start of one that is not whole yet.
int TakeQueueNotice(std::string* received, QueueNotice* notice);

#endif
