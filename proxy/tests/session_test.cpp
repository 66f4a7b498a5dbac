/*
 * Checks that request numbers count up from the value set and that 1 follows 2147483646.
 */
#include <gtest/gtest.h>

#include "proxy_session.h"

TEST(NextRequestSeq, CountsUpAndWrapsToOne) {
  proxy::SetNextRequestSeq(2147483645);
  EXPECT_EQ(proxy::NextRequestSeq(), 2147483645);
  EXPECT_EQ(proxy::NextRequestSeq(), 2147483646);
  EXPECT_EQ(proxy::NextRequestSeq(), 1);
  EXPECT_EQ(proxy::NextRequestSeq(), 2);
}
