#include <gtest/gtest.h>

#include "connection_pool.h"
#include "proxy_test_home.h"

using proxy::ConnectionPool;

TEST(ConnectionPool, IdleClientsAreReusedPerServerAndDroppedAfterShutdown) {
  proxytest::ProbeTarget a;
  proxytest::ProbeTarget b;
  uint64_t generation = 0;
  TcpClientUser *first = ConnectionPool::Rent("127.0.0.1", a.port(), &generation);
  TcpClientUser *second = ConnectionPool::Rent("127.0.0.1", a.port(), &generation);
  ASSERT_NE(first, second);
  ConnectionPool::GiveBack("127.0.0.1", a.port(), first, generation);
  ConnectionPool::GiveBack("127.0.0.1", a.port(), second, generation);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", a.port()), 2);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", b.port()), 0);

  // The first idle client goes out again; another server gets a client of its own.
  EXPECT_EQ(ConnectionPool::Rent("127.0.0.1", a.port(), &generation), first);
  TcpClientUser *other = ConnectionPool::Rent("127.0.0.1", b.port(), &generation);
  EXPECT_NE(other, second);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", a.port()), 1);

  uint64_t before = ConnectionPool::Generation();
  ConnectionPool::Shutdown();
  EXPECT_NE(ConnectionPool::Generation(), before);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", a.port()), 0);
  // Clients rented before the shutdown do not come back into the pool.
  ConnectionPool::GiveBack("127.0.0.1", a.port(), first, generation);
  ConnectionPool::GiveBack("127.0.0.1", b.port(), other, generation);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", a.port()), 0);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", b.port()), 0);
  // The pool serves again after a shutdown.
  TcpClientUser *fresh = ConnectionPool::Rent("127.0.0.1", a.port(), &generation);
  ConnectionPool::GiveBack("127.0.0.1", a.port(), fresh, generation);
  EXPECT_EQ(ConnectionPool::IdleCount("127.0.0.1", a.port()), 1);
  ConnectionPool::Shutdown();
}
