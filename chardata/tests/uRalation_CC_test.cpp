/*
 * Tests TRalationCC, which keeps relations keyed by a code point and a kind, each holding its
 * target code points in the order they were added. AddRelation returns false for kind 0, for a
 * code point or target above U+2FFFF, for a target the relation already has, or for a new relation
 * once 32767 exist. FindRelation returns null for a pair that has none.
 */
#include "chardata/uRalation_CC.h"

#include <gtest/gtest.h>

namespace chardata {
namespace {

using Targets = std::vector<uint32_t>;

TEST(RalationCC, AddAndFind) {
  TRalationCC store;
  EXPECT_TRUE(store.AddRelation(1, 0x4E07, 0x842C));
  EXPECT_FALSE(store.AddRelation(1, 0x4E07, 0x842C));  // no duplicate target
  EXPECT_TRUE(store.AddRelation(1, 0x4E07, 0x4E07));   // a second target, same relation
  EXPECT_TRUE(store.AddRelation(2, 0x4E07, 0x1234));   // other kind: its own relation
  EXPECT_EQ(store.Count(), 2);
  ASSERT_NE(store.FindRelation(0x4E07, 1), nullptr);
  EXPECT_EQ(store.FindRelation(0x4E07, 1)->Targets, (Targets{0x842C, 0x4E07}));
  EXPECT_EQ(store.FindRelation(0x4E07, 2)->Targets, Targets{0x1234});
  EXPECT_EQ(store.FindRelation(0x842C, 1), nullptr);
  EXPECT_EQ(store.FindRelation(0x30000, 1), nullptr);
}

TEST(RalationCC, RefusesBadArguments) {
  TRalationCC store;
  EXPECT_FALSE(store.AddRelation(0, 1, 2));
  EXPECT_FALSE(store.AddRelation(1, 0x30000, 2));
  EXPECT_FALSE(store.AddRelation(1, 2, 0x30000));
  EXPECT_TRUE(store.AddRelation(1, 0x2FFFF, 0x2FFFF));
  EXPECT_EQ(store.Count(), 1);
}

TEST(RalationCC, RefusesThe32768thRelation) {
  TRalationCC store;
  // Code points 0 to 32766 make 32767 relations of kind 1.
  for (uint32_t cp = 0; cp < 32767; ++cp) ASSERT_TRUE(store.AddRelation(1, cp, 0x10));
  EXPECT_EQ(store.Count(), 32767);
  EXPECT_FALSE(store.AddRelation(1, 40000, 0x10));
  // Kind 2 on an existing code point is still a new relation, so it is refused too.
  EXPECT_FALSE(store.AddRelation(2, 0, 0x10));
  EXPECT_EQ(store.FindRelation(40000, 1), nullptr);
  // Existing relations still take new targets.
  EXPECT_TRUE(store.AddRelation(1, 5, 0x11));
  EXPECT_EQ(store.FindRelation(5, 1)->Targets, (Targets{0x10, 0x11}));
}

TEST(RalationCC, ProcessWideInstance) {
  EXPECT_EQ(&RalationCC(), &RalationCC());
}

}  // namespace
}  // namespace chardata
