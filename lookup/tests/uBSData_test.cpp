/*
 * Tests the radical index loader on files packed byte by byte: the record of a good file and its
 * two lookups, the refusal of damaged or lying files, and the order in which the user and common
 * data folders are searched. Each refused load must show one message and make one load report, and
 * the previous record must stay. Scoped recorders swap in the message and report sinks, so each
 * check sees only what its own load produced.
 */
#include "lookup/uBSData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chardata/tests/data_folder_env.h"
#include "chardata/uHZ_BS.h"
#include "chardata/uLoadProblems.h"
#include "chardata/uPubFuns.h"

namespace lookup {
namespace {

struct Message {
  std::string caption, text;
};

// Records every message shown while it lives.
class MessageRecorder {
 public:
  // The sink fails the test on any kind other than an error and keeps each caption and text. The
  // old sink is saved so that the destructor can put it back, which lets recorders nest and leaves
  // later tests untouched.
  MessageRecorder() {
    previous_ = chardata::SetMessageSink(
        [this](chardata::TMessageKind kind, const std::string &caption, const std::string &text) {
          EXPECT_EQ(kind, chardata::TMessageKind::Error);
          messages.push_back({caption, text});
        });
  }
  ~MessageRecorder() { chardata::SetMessageSink(previous_); }
  std::vector<Message> messages;

 private:
  chardata::TMessageSink previous_;
};

// Records every data-file report made while it lives.
class ProblemRecorder {
 public:
  // Works the same way for load reports: reports are appended in order, and the previous sink
  // returns when the recorder goes out of scope.
  ProblemRecorder() {
    previous_ = chardata::SetLoadProblemSink(
        [this](const std::string &problem) { problems.push_back(problem); });
  }
  ~ProblemRecorder() { chardata::SetLoadProblemSink(previous_); }
  std::vector<std::string> problems;

 private:
  chardata::TLoadProblemSink previous_;
};

// One radical record as packed: code point, first character record and record count, then a single
// stroke byte, 13 bytes in all.
struct Radical {
  int32_t cp, first, count;
  uint8_t strokes;
};
struct Char {
  int32_t cp;
  uint8_t remaining;
};

// Appends v little-endian, lowest byte first: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF.
void PutI32(std::vector<uint8_t> &out, int32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Packs a radical index file; header counts may be overridden to describe lies.
std::vector<uint8_t> BuildFile(const std::vector<Radical> &radicals, const std::vector<Char> &chars,
                               int32_t low, int32_t high, int32_t m = -1, int32_t k = -1) {
  std::vector<uint8_t> out;
  PutI32(out, 1);
  // The negative default writes the true count. Zero or any positive value is written as given,
  // which is how the zero-count and oversized-count cases lie.
  PutI32(out, m >= 0 ? m : static_cast<int32_t>(chars.size()));
  PutI32(out, k >= 0 ? k : static_cast<int32_t>(radicals.size()));
  PutI32(out, low);
  PutI32(out, high);
  for (const auto &r : radicals) {
    PutI32(out, r.cp);
    PutI32(out, r.first);
    PutI32(out, r.count);
    out.push_back(r.strokes);
  }
  // A lying span gets no index bytes at all.
  const int64_t span = int64_t{high} - low + 1;
  // The span is computed in 64 bits, so Low -0x7FFFFFFF to High 0x7FFFFFFF gives 4294967295
  // instead of overflowing. A reversed range such as 0x4E03..0x4E00 gives -2 and writes nothing.
  // Entry i holds record number i, so code point Low+i maps to record i.
  for (int64_t i = 0; span <= 1000 && i < span; ++i) PutI32(out, static_cast<int32_t>(i));
  for (const auto &c : chars) {
    PutI32(out, c.cp);
    // Each character record is its code point and 7 more bytes, 11 in all. Only the
    // remaining-stroke byte varies; LoadsAndGroups checks two reserved fields read from the fixed
    // bytes.
    out.insert(out.end(), {0x07, 0x00, c.remaining, 0x09, 0xFF, 0xFF, 0x05});
  }
  return out;
}

// 一 (1 stroke) with 一, 丁 (1), 丂 (2), a 40-stroke remainder; 口 (3) with 叶; 龠 (17).
const std::vector<Radical> kRadicals = {{0x4E00, 0, 4, 1}, {0x53E3, 4, 1, 3}, {0x9FA0, 5, 1, 17}};
// Records 0-3 are the four characters of 一 and fill the index span 0x4E00..0x4E03. Record 4
// belongs to 口 and record 5 to 龠, as the first and count fields in kRadicals require.
const std::vector<Char> kChars = {{0x4E00, 0},  {0x4E01, 1}, {0x4E02, 1},
                                  {0x4E03, 40}, {0x53F6, 2}, {0x9FA0, 0}};

class BSDataFiles : public chardata::testing::DataFolderEnv {
 protected:
  std::string Write(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    return path.string();
  }
  std::string InFolder(const char *folder, const std::vector<uint8_t> &bytes) {
    return Write(root_ / folder / "morvik6" / "zi" / "hzbs.dat", bytes);
  }
};

TEST_F(BSDataFiles, LoadsAndGroups) {
  MessageRecorder recorder;
  TBSData data(Write(root_ / "a.dat", BuildFile(kRadicals, kChars, 0x4E00, 0x4E03)));
  EXPECT_TRUE(recorder.messages.empty());
  TBSFile file;
  data.GetData(file);
  EXPECT_EQ(file.CharCount, 6);
  EXPECT_EQ(file.RadicalCount, 3);
  // One index entry per code point from 0x4E00 to 0x4E03.
  ASSERT_EQ(file.HzIndex->size(), 4u);
  EXPECT_EQ((*file.HzIndex)[3], 3);
  EXPECT_EQ((*file.Items)[1].RemainingStrokes, 1);
  EXPECT_EQ((*file.Items)[1].Reserved4, 7);
  EXPECT_EQ((*file.Items)[1].Reserved8, -1);
  EXPECT_EQ(file.Items.get(), data.Data().Items.get());  // copies share the arrays

  auto one = data.RadicalsWithStrokes(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].CodePoint, 0x4E00);
  EXPECT_TRUE(data.RadicalsWithStrokes(2).empty());
  // Stroke groups end at 14, so 龠 with 17 strokes is listed there.
  auto many = data.RadicalsWithStrokes(14);  // 14 and more
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].CodePoint, 0x9FA0);

  auto groups = data.CharactersOfRadical(u"\u4E00");
  EXPECT_EQ(groups[0], std::vector<uint32_t>{0x4E00});
  EXPECT_EQ(groups[1], (std::vector<uint32_t>{0x4E01, 0x4E02}));
  EXPECT_EQ(groups[35], std::vector<uint32_t>{0x4E03});  // 35 and more
  EXPECT_EQ(data.CharactersOfRadical(u"\u53E3")[2], std::vector<uint32_t>{0x53F6});
  // 乙 is not a radical in this file, so every group comes back empty and nothing fails.
  for (const auto &g : data.CharactersOfRadical(u"\u4E59")) EXPECT_TRUE(g.empty());
}

TEST_F(BSDataFiles, RefusesBadFilesWithTheMessageAndKeepsTheRecord) {
  const auto good = BuildFile(kRadicals, kChars, 0x4E00, 0x4E03);
  // truncated(6 * 11) removes all six 11-byte character records and leaves 75 bytes; 6 * 11 + 3
  // also cuts three bytes of the index and leaves 72.
  auto truncated = [&](size_t cut) { return std::vector<uint8_t>(good.begin(), good.end() - cut); };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *why;  // what the report says is wrong
  };
  // Each why is a fragment that the single load report must contain. The oversized character count
  // works out as 20 header + 39 radical + 16 index bytes + 2147483647 × 11 = 23622320192, so the
  // announced size is computed without 32-bit overflow.
  const Case cases[] = {
      {"empty file", {}, "0 bytes, shorter than the 20-byte header of a radical index"},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 19),
       "19 bytes, shorter than the 20-byte header"},
      {"last character cut", truncated(1),
       "its header announces 141 bytes, the file has 140: cut short, or not a radical index"},
      {"character records missing", truncated(6 * 11), "the file has 75"},
      {"index cut", truncated(6 * 11 + 3), "the file has 72"},
      {"zero characters", BuildFile(kRadicals, {}, 0x4E00, 0x4E03, 0),
       "its header (0 characters, 3 radicals, code points 19968 to 19971) is not that of a "
       "radical index"},
      {"zero radicals", BuildFile({}, kChars, 0x4E00, 0x4E03, -1, 0), "(6 characters, 0 radicals"},
      {"High below Low", BuildFile(kRadicals, kChars, 0x4E03, 0x4E00),
       "code points 19971 to 19968"},
      {"oversized character count", BuildFile(kRadicals, kChars, 0x4E00, 0x4E03, 0x7FFFFFFF),
       "its header announces 23622320192 bytes"},
      {"oversized radical count", BuildFile(kRadicals, kChars, 0x4E00, 0x4E03, -1, 0x7FFFFFFF),
       "cut short, or not a radical index"},
      {"huge index span", BuildFile(kRadicals, kChars, -0x7FFFFFFF, 0x7FFFFFFF),
       "cut short, or not a radical index"},
      {"radical runs past the characters", BuildFile({{0x4E00, 3, 4, 1}}, kChars, 0x4E00, 0x4E03),
       "radical U+4E00 lists 4 characters from record 3, outside its 6 character records"},
      {"negative first", BuildFile({{0x4E00, -1, 1, 1}}, kChars, 0x4E00, 0x4E03), "from record -1"},
      {"negative count", BuildFile({{0x4E00, 0, -1, 1}}, kChars, 0x4E00, 0x4E03),
       "lists -1 characters"},
  };
  // 20 header bytes, 3 × 13 radical bytes, 4 × 4 index bytes and 6 × 11 character bytes make 141.
  ASSERT_EQ(good.size(), 141u);
  // One object reloads every bad file in turn, so each case also proves that a refused load leaves
  // the earlier good record in place.
  TBSData data(Write(root_ / "good.dat", good));
  for (const auto &c : cases) {
    MessageRecorder recorder;
    ProblemRecorder problems;
    const std::string path = Write(root_ / "bad.dat", c.bytes);
    EXPECT_FALSE(data.LoadFromFile(path)) << c.what;
    ASSERT_EQ(recorder.messages.size(), 1u) << c.what;
    EXPECT_EQ(recorder.messages[0].caption, "偏旁部首检字");
    EXPECT_EQ(recorder.messages[0].text, "读取汉字偏旁部首数据失败！");
    ASSERT_EQ(problems.problems.size(), 1u) << c.what;
    EXPECT_EQ(problems.problems[0].rfind(path + " does not load: ", 0), 0u) << problems.problems[0];
    EXPECT_NE(problems.problems[0].find(c.why), std::string::npos) << problems.problems[0];
    EXPECT_EQ(data.Data().CharCount, 6) << c.what;  // the good record stays
    EXPECT_EQ(data.CharactersOfRadical(u"\u4E00")[1].size(), 2u) << c.what;
  }
  // A trailing byte after a complete file is harmless.
  auto longer = good;
  longer.push_back(0);
  EXPECT_TRUE(data.LoadFromFile(Write(root_ / "long.dat", longer)));
}

TEST_F(BSDataFiles, FolderOrder) {
  const auto one = BuildFile({{0x4E00, 0, 1, 1}}, {{0x4E00, 0}}, 0x4E00, 0x4E00);
  const auto two = BuildFile(kRadicals, kChars, 0x4E00, 0x4E03);
  {
    MessageRecorder recorder;
    ProblemRecorder problems;
    // An empty file name goes straight to the folder search. When nothing is found, the object
    // still holds an empty record whose radical list is not null.
    TBSData none("");
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "未找到数据文件！");
    // Both places looked in; the common folder exists, without morvik6/zi.
    ASSERT_EQ(problems.problems.size(), 1u);
    EXPECT_EQ(problems.problems[0],
              "hzbs.dat not found: looked in " + (root_ / "user/morvik6/zi/").string() +
                  " (no such folder) and " + (root_ / "common/morvik6/zi/").string() +
                  " (no such folder)");
    EXPECT_EQ(none.Data().CharCount, 0);
    EXPECT_TRUE(none.Data().Radicals->empty());
  }
  InFolder("common", one);
  EXPECT_EQ(TBSData("").Data().CharCount, 1);
  // A missing file name is ignored and the folders are searched.
  EXPECT_EQ(TBSData((root_ / "missing.dat").string()).Data().CharCount, 1);
  // Both folders now hold a file and the six-character one in the user folder is taken, so the
  // user folder is searched first.
  InFolder("user", two);
  EXPECT_EQ(TBSData("").Data().CharCount, 6);
  // An existing file name wins over both folders.
  EXPECT_EQ(TBSData(Write(root_ / "x.dat", one)).Data().CharCount, 1);
}

// Loading a missing file still succeeds and records its name. Load with no name picks the common
// path while no file exists, and the user file once one is there.
TEST_F(BSDataFiles, RadicalTableOnlyRecordsItsFile) {
  chardata::THZBS table;
  EXPECT_TRUE(table.LoadFromFile((root_ / "missing.dat").string(), true));
  EXPECT_EQ(table.FileName(), (root_ / "missing.dat").string());
  EXPECT_TRUE(table.Scrambled());
  EXPECT_EQ(table.SaveToFile("", false), 0);
  chardata::THZBS unbound;
  EXPECT_TRUE(unbound.Load("", false));
  EXPECT_EQ(unbound.FileName(), (root_ / "common" / "morvik6/zi/hzbs.dat").string());
  const std::string user = InFolder("user", BuildFile(kRadicals, kChars, 0x4E00, 0x4E03));
  chardata::THZBS found;
  EXPECT_TRUE(found.Load("", false));
  EXPECT_EQ(found.FileName(), user);
}

}  // namespace
}  // namespace lookup
