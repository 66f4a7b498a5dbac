// Editing readings: FindItem, AddItem and DeleteItem states, the confirm callback, change
// tracking, and edits surviving a save.
#include "uHZ_PY_fixture.h"

namespace chardata {
namespace {

using testing::TempDir;

// The generated table gives this character exactly two readings, le4 and yue4, so the tests below
// can predict whether an addition is already present, merges a tone or adds a syllable.
constexpr uint32_t kLe = 0x4E50;  // 乐: le4, yue4

// Builds a reading from a spelling and a tone list: SplitSpelling turns the spelling into initial
// and final indices, and each listed tone adds its ToneBit to the mask, so {2, 4} gives ToneBit(2)
// | ToneBit(4). A spelling that does not split fails the calling test.
TPinyinItem Item(uint32_t cp, const char *spelling, std::initializer_list<int> tones) {
  int ini = 0, fin = 0;
  EXPECT_TRUE(SplitSpelling(spelling, ini, fin)) << spelling;
  unsigned mask = 0;
  for (int t : tones) mask |= ToneBit(t);
  TPinyinItem item;
  item.CodePoint = cp;
  item.Reading = MakeReadingWord(ini, fin, mask);
  return item;
}

// Each test gets its own table loaded from the generated file, so edits made in one test never
// reach another. SetUp first requires that file.
class HzpyEdit : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_GENERATED_HZPY(); }
  THZPY table{testing::GeneratedHzpy(), false};
};

TEST_F(HzpyEdit, AddItemClassifiesAgainstTheCharactersReadings) {
  ASSERT_EQ(table.ReadingCount(kLe), 2);
  // Recorded so the new syllable's identifier can be checked as exactly one past it.
  int highest = table.HighestId();
  struct Case {
    const char *what;
    TPinyinItem item;
    bool result;
    int state;
  };
  // The cases share one table and run in order. After the merge 乐 has le2 and le4 in one reading,
  // and after the new syllable it has three readings, which the text check below depends on.
  const Case cases[] = {
      {"tone already there", Item(kLe, "le", {4}), false, THZPY::asPresent},
      {"new tone merges", Item(kLe, "le", {2, 4}), true, THZPY::asMerge},
      {"new syllable", Item(kLe, "luo", {4}), true, THZPY::asNew},
      {"code point below U+0080", Item(0x41, "a", {1}), false, THZPY::asInvalid},
      {"surrogate", Item(0xD800, "a", {1}), false, THZPY::asInvalid},
      {"beyond the table", Item(0x30000, "a", {1}), false, THZPY::asInvalid},
  };
  for (const auto &c : cases) {
    int state = -1;
    EXPECT_EQ(table.AddItem(c.item, state), c.result) << c.what;
    EXPECT_EQ(state, c.state) << c.what;
  }
  // A valid code point with a reading word built from initial 24 and final 1 is still refused as
  // invalid; the earlier invalid cases fail on the code point instead.
  TPinyinItem bad = Item(kLe, "le", {1});
  bad.Reading = MakeReadingWord(24, 1, 1);
  int state = -1;
  EXPECT_FALSE(table.AddItem(bad, state));
  EXPECT_EQ(state, THZPY::asInvalid);

  // Merged tones join their syllable's existing entry, while the new syllable is appended after
  // the readings already there, at index 2.
  EXPECT_EQ(table.GetPinyinText(kLe, U';'), "le2;le4;yue4;luo4");
  const TPinyinItem *added = table.Reading(kLe, 2);
  ASSERT_NE(added, nullptr);
  // Only the new syllable took a fresh identifier; the merge kept le's, so HighestId moved by one.
  EXPECT_EQ(added->Id, highest + 1);
  EXPECT_EQ(table.HighestId(), highest + 1);
  EXPECT_NE(added->Flags & kPinyinValidFlag, 0u);
  EXPECT_EQ(table.ChangedCount(), 2);  // le and luo
}

// Five new syllables on top of le and yue reach the limit of seven readings. A further new
// syllable is refused with asFull, but adding a tone to an existing syllable is still allowed.
TEST_F(HzpyEdit, EighthReadingIsRefused) {
  const char *more[] = {"lao", "luo", "li", "lu", "la"};
  for (const char *s : more) {
    int state = -1;
    ASSERT_TRUE(table.AddItem(Item(kLe, s, {1}), state)) << s;
  }
  ASSERT_EQ(table.ReadingCount(kLe), 7);
  int state = -1;
  EXPECT_FALSE(table.AddItem(Item(kLe, "lin", {1}), state));
  EXPECT_EQ(state, THZPY::asFull);
  EXPECT_TRUE(table.AddItem(Item(kLe, "la", {2}), state));  // merging still works
  EXPECT_EQ(state, THZPY::asMerge);
}

TEST_F(HzpyEdit, ConfirmSeesTheStateAndCanRefuse) {
  std::vector<int> asked;
  // The callback receives the item and the state AddItem has already chosen, and returning false
  // cancels the change.
  auto refuse = [&](const TPinyinItem &item, int state) {
    EXPECT_EQ(item.CodePoint, kLe);
    asked.push_back(state);
    return false;
  };
  int state = -1;
  EXPECT_FALSE(table.AddItem(Item(kLe, "luo", {4}), state, refuse));
  EXPECT_FALSE(table.AddItem(Item(kLe, "le", {1}), state, refuse));
  EXPECT_FALSE(table.AddItem(Item(kLe, "le", {4}), state, refuse));  // not asked: nothing to add
  // Only the additions that would change something were offered to the callback, and the refusals
  // left neither a reading nor a pending change behind.
  EXPECT_EQ(asked, (std::vector<int>{THZPY::asNew, THZPY::asMerge}));
  EXPECT_EQ(table.ReadingCount(kLe), 2);
  EXPECT_EQ(table.ChangedCount(), 0);
  EXPECT_TRUE(
      table.AddItem(Item(kLe, "luo", {4}), state, [](const TPinyinItem &, int) { return true; }));
  EXPECT_EQ(table.ReadingCount(kLe), 3);
}

TEST_F(HzpyEdit, FindItemStates) {
  const TPinyinItem *le = table.Reading(kLe, 0);
  ASSERT_NE(le, nullptr);
  const TPinyinItem *found = nullptr;
  int state = -1;
  // fsValid needs the pointer to be the table's own record, not just an equal reading.
  EXPECT_TRUE(table.FindItem(le, state, &found));
  EXPECT_EQ(state, THZPY::fsValid);
  EXPECT_EQ(found, le);

  TPinyinItem copy = *le;  // same syllable, but not the table's record
  EXPECT_TRUE(table.FindItem(&copy, state, &found));
  EXPECT_EQ(state, THZPY::fsOther);
  EXPECT_EQ(found, le);

  TPinyinItem other = Item(kLe, "luo", {1});
  // A syllable the character does not have still returns true with fsOther, but found is set to
  // null.
  EXPECT_TRUE(table.FindItem(&other, state, &found));
  EXPECT_EQ(state, THZPY::fsOther);
  EXPECT_EQ(found, nullptr);

  // A null item is the one case here where FindItem returns false.
  EXPECT_FALSE(table.FindItem(nullptr, state, &found));
  EXPECT_EQ(state, THZPY::fsInvalid);

  // Deleting the record does not remove it; the same pointer is still found but now reports
  // fsNotValid.
  ASSERT_TRUE(table.DeleteItem(le, state));
  EXPECT_TRUE(table.FindItem(le, state, &found));
  EXPECT_EQ(state, THZPY::fsNotValid);
}

TEST_F(HzpyEdit, DeleteItemRemovesTonesThenClearsValid) {
  int state = -1;
  ASSERT_TRUE(table.AddItem(Item(kLe, "le", {1, 2}), state));  // le1, le2, le4
  TPinyinItem le2 = Item(kLe, "le", {2});
  // Removing some but not all of a reading's tones gives dsTonesRemoved and leaves the remaining
  // tones in the text.
  EXPECT_TRUE(table.DeleteItem(&le2, state));
  EXPECT_EQ(state, THZPY::dsTonesRemoved);
  EXPECT_EQ(table.GetPinyinText(kLe, U';'), "le1;le4;yue4");

  std::vector<int> asked;
  auto refuse = [&](const TPinyinItem &, int s) {
    asked.push_back(s);
    return false;
  };
  TPinyinItem all = Item(kLe, "le", {1, 4});
  // Deleting every remaining tone asks the callback with dsLastTone. Refusing still returns true,
  // but both readings stay valid.
  EXPECT_TRUE(table.DeleteItem(&all, state, refuse));
  EXPECT_EQ(state, THZPY::dsLastTone);
  EXPECT_EQ(asked, std::vector<int>{THZPY::dsLastTone});
  std::vector<TPinyinItem> valid;
  EXPECT_EQ(table.GetReadings(kLe, valid, false), 2);

  // Without a callback the same deletion goes through. The record keeps its tones and only loses
  // its valid state, so the text is unchanged but the valid count drops to one.
  EXPECT_TRUE(table.DeleteItem(&all, state));
  EXPECT_EQ(state, THZPY::dsCleared);
  EXPECT_EQ(table.GetReadings(kLe, valid, false), 1);
  EXPECT_EQ(table.ReadingCount(kLe), 2);  // never removed, only no longer offered
  EXPECT_EQ(table.GetPinyinText(kLe, U';'), "le1;le4;yue4");

  TPinyinItem absent = Item(kLe, "luo", {1});
  // A syllable the character lacks gives dsNoReading, and a code point below U+0080 gives
  // dsInvalid; both return false.
  EXPECT_FALSE(table.DeleteItem(&absent, state));
  EXPECT_EQ(state, THZPY::dsNoReading);
  TPinyinItem invalid = Item(0x20, "a", {1});
  EXPECT_FALSE(table.DeleteItem(&invalid, state));
  EXPECT_EQ(state, THZPY::dsInvalid);
}

// Two additions to le count as one changed position, clearing yue as a second, and the new
// character a third. SaveToFile returns that count.
TEST_F(HzpyEdit, EditsSurviveASaveAndOnlyChangedPositionsCount) {
  int state = -1;
  ASSERT_TRUE(table.AddItem(Item(kLe, "le", {2}), state));
  ASSERT_TRUE(table.AddItem(Item(kLe, "le", {3}), state));  // same position again
  TPinyinItem yue = Item(kLe, "yue", {4});
  ASSERT_TRUE(table.DeleteItem(&yue, state));
  ASSERT_EQ(state, THZPY::dsCleared);
  ASSERT_TRUE(table.AddItem(Item(0x20000, "ke", {3}), state));
  EXPECT_EQ(table.ChangedCount(), 3);
  TempDir dir;
  ASSERT_EQ(table.SaveToFile(dir.File("hzpy.dat"), false), 3);
  THZPY again(dir.File("hzpy.dat"), false);
  // The cleared yue4 is still written and shown in the text, but after reloading only the le
  // reading of 乐 counts as valid.
  EXPECT_EQ(again.GetPinyinText(kLe, U';'), "le2;le3;le4;yue4");
  std::vector<TPinyinItem> valid;
  EXPECT_EQ(again.GetReadings(kLe, valid, false), 1);
  EXPECT_EQ(again.GetPinyinText(0x20000, U';'), table.GetPinyinText(0x20000, U';'));
  EXPECT_EQ(again.ItemCount(), table.ItemCount());
  EXPECT_EQ(again.CodePointCount(), table.CodePointCount());
}

// CompareReadings orders by reading word first and by code point only for equal syllables. Tones
// do not decide here: ba1 at U+5000 sorts after ba4 at U+4000.
TEST(HzpyCompare, OrderBySyllableThenCodePoint) {
  TPinyinItem a = Item(0x5000, "ba", {1});
  TPinyinItem b = Item(0x4000, "ma", {1});
  TPinyinItem c = Item(0x4000, "ba", {4});
  EXPECT_EQ(THZPY::CompareReadings(a, a), 0);
  EXPECT_LT(THZPY::CompareReadings(a, b), 0);  // b (1) before m (11)
  EXPECT_GT(THZPY::CompareReadings(a, c), 0);  // same syllable: by code point
  TPinyinItem d = c;
  EXPECT_EQ(THZPY::CompareReadings(c, d), 0);
  TPinyinItem high = Item(0x20000, "ba", {1});
  EXPECT_LT(THZPY::CompareReadings(a, high), 0);  // unsigned
}

}  // namespace
}  // namespace chardata

namespace chardata {
namespace {

// Identifiers are 16-bit: once 65,535 is given out, a new reading is an overflow error
// and the table keeps what it had.
TEST(HzpyIdentifiers, ExhaustedIdentifiersRaiseAnOverflowError) {
  testing::TempDir dir;
  TPinyinFileHeader header;
  header.FormatStamp = kPinyinCurrentFormatStamp;
  std::vector<uint8_t> bits(0x2400, 0);  // enough for the minimum file size
  // BuildPinyinFile is given 65535 as the identifier value, and the loaded table reports it as
  // HighestId.
  auto bytes = BuildPinyinFile(header, testing::SampleItems(23000), 65535, BuiltinSyllableRecords(),
                               bits, false);
  testing::WriteBytes(dir.File("hzpy.dat"), bytes);
  THZPY table(dir.File("hzpy.dat"), false);
  ASSERT_EQ(table.HighestId(), 65535);
  int count = table.ItemCount();
  int state = -1;
  // A new syllable would need identifier 65536, so AddItem throws and the item count and U+4E00's
  // two readings stay as they were.
  EXPECT_THROW(table.AddItem(Item(0x4E00, "luo", {1}), state), EOverflowError);
  EXPECT_EQ(table.ItemCount(), count);
  EXPECT_EQ(table.ReadingCount(0x4E00), 2);
  EXPECT_TRUE(table.AddItem(Item(0x4E00, "ma", {2}), state));  // a merge needs no identifier
  EXPECT_EQ(state, THZPY::asMerge);
}

}  // namespace
}  // namespace chardata

namespace chardata {
namespace {

// Starting from the built-in lists with no file, 65535 new readings each take an identifier. The
// next new reading is refused by returning false with state asNew, unlike the throw in the
// file-based test above.
TEST(HzpyIdentifiers, AFullTableRefusesANewReadingAndSaysSo) {
  THZPY table("/nonexistent/hzpy.dat", false);
  table.ResetToBuiltin();
  TPinyinItem item = Item(0x20000, "ma", {1});
  int state = -1;
  for (uint32_t i = 0; i < 65535; ++i) {
    // Each pass uses the next code point from U+20000 on, so every addition is a new reading
    // rather than a merge.
    item.CodePoint = 0x20000 + i;
    ASSERT_TRUE(table.AddItem(item, state)) << i;
  }
  ASSERT_EQ(table.ItemCount(), 65535);
  EXPECT_FALSE(table.AddItem(Item(0x4E00, "yi", {1}), state));
  EXPECT_EQ(state, THZPY::asNew);
  EXPECT_EQ(table.ItemCount(), 65535);
  // U+4E00 gets no readings from ResetToBuiltin, and the refused one was not kept.
  EXPECT_EQ(table.ReadingCount(0x4E00), 0);
  EXPECT_TRUE(table.AddItem(Item(0x20000, "ma", {2}), state));  // merging still works
}

}  // namespace
}  // namespace chardata
