#include "os_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

TEST(OsSocket, StartupAndCleanupSucceed) {
  // Both speech libraries start and clean up the socket layer on their own schedule: a
  // clean-up by one must leave the sockets the other has open working.
  int fds[2];
  ASSERT_EQ(os_socket_startup(), 0);
  ASSERT_EQ(os_socketpair(fds), 0);
  EXPECT_EQ(os_socket_startup(), 0);
  EXPECT_EQ(os_socket_cleanup(), 0);
  EXPECT_EQ(os_socket_cleanup(), 0);
  EXPECT_EQ(os_socket_cleanup(), 0);  // one more than the start-ups: still harmless
  char one = 'y';
  ASSERT_EQ(write(fds[0], &one, 1), 1);
  char got = 0;
  ASSERT_EQ(read(fds[1], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  os_socket_close(fds[0]);
  os_socket_close(fds[1]);
}

TEST(OsSocket, PairCarriesBytesFromFirstToSecond) {
  int fds[2];
  ASSERT_EQ(os_socketpair(fds), 0);
  char one = 'x';
  ASSERT_EQ(write(fds[0], &one, 1), 1);
  char got = 0;
  ASSERT_EQ(read(fds[1], &got, 1), 1);
  EXPECT_EQ(got, 'x');
  os_socket_close(fds[0]);
  os_socket_close(fds[1]);
}

TEST(OsSocket, NullArrayIsRefused) {
  errno = 0;
  EXPECT_EQ(os_socketpair(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(OsSocket, WritevGathersBuffers) {
  int fds[2];
  ASSERT_EQ(os_socketpair(fds), 0);
  char a[] = "head";
  char b[] = "-body";
  iovec iov[2] = {{a, 4}, {b, 5}};
  EXPECT_EQ(os_socket_writev(fds[0], iov, 2), 9);
  char buf[16] = {};
  ASSERT_EQ(read(fds[1], buf, sizeof(buf)), 9);
  EXPECT_EQ(std::string(buf), "head-body");
  os_socket_close(fds[0]);
  os_socket_close(fds[1]);
}

TEST(OsSocket, WritevToClosedPeerFailsWithoutSignal) {
  // SIGPIPE stays at its default (terminate) action: the send itself must suppress it.
  ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
  int fds[2];
  ASSERT_EQ(os_socketpair(fds), 0);
  os_socket_close(fds[1]);
  char a[] = "data";
  iovec iov[1] = {{a, 4}};
  errno = 0;
  EXPECT_EQ(os_socket_writev(fds[0], iov, 1), 0);
  EXPECT_EQ(errno, EPIPE);
  os_socket_close(fds[0]);
}

}  // namespace
