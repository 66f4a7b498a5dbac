// Socket helpers in the shape the transport was written against. On Linux there is no
// socket library to start or clean up, and every send suppresses SIGPIPE.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

// No-ops on Linux; 0.
int os_socket_startup();
int os_socket_cleanup();

// A connected pair of stream sockets (AF_UNIX, close-on-exec). fds[0] is the end the
// notify queue writes to, fds[1] the end it reads from. 0, or -1 with errno set (EINVAL
// for a null array) and both entries -1.
int os_socketpair(int fds[2]);

// One vectored send with MSG_NOSIGNAL. The byte count sent, or 0 on failure with errno
// left for the caller.
ssize_t os_socket_writev(int fd, const struct iovec *iov, int count);

// Closes a socket; 0 or -1 with errno set.
int os_socket_close(int fd);
