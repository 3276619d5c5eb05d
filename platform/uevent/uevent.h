#ifndef KORVANE_UEVENT_H
#define KORVANE_UEVENT_H

// The kernel's uevent broadcasts (device added, removed, changed), read
// from a netlink socket.

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens a non-blocking, close-on-exec socket on which the kernel's uevent
// broadcasts arrive, with a receive buffer of `buf_sz` bytes (the limit of
// the system is passed over where the caller may). With `passcred` every
// event carries its sender's credentials. The descriptor, or -1 with errno.
int uevent_open_socket(int buf_sz, bool passcred);

// Receives one waiting event into `buffer`. Returns its full length, which
// is `length` or more when the event did not fit (only its first `length`
// bytes are then in the buffer); 0 or less when no event is waiting or on
// error. Messages that do not come from the kernel (a sender other than the
// kernel, credentials of a user other than root, and with `require_group`
// a message sent to this socket alone) are consumed and give -1 with
// errno EIO. *uid gets the sender's uid when credentials came with the
// message.
ssize_t uevent_kernel_recv(int socket, void* buffer, size_t length, bool require_group, uid_t* uid);

#ifdef __cplusplus
}
#endif

#endif
