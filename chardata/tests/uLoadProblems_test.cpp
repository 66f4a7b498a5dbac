// What the tables report about data files that are not found or do not load: the folders
// looked in, the file and why, with the files the build generates, cut short or swapped.
#include "chardata/uLoadProblems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chardata/uChineseFuns.h"
#include "chardata/uHZ_BH.h"
#include "chardata/uHZ_BS.h"
#include "chardata/uHZ_JF.h"
#include "chardata/uHZ_PY.h"
#include "data_folder_env.h"

namespace chardata {
namespace {

namespace fs = std::filesystem;

// The build writes the four generated tables here; tests copy them into their own common folder so
// they can damage the copies.
const fs::path kGenerated = fs::path(MORVIK_DATA_DIR) / "morvik6" / "zi";

// Records every report while it lives.
class ProblemRecorder {
 public:
  // SetLoadProblemSink returns the sink it replaces; it is kept in previous_ and put back by the
  // destructor, so a recorder sees only reports made while it lives.
  ProblemRecorder() {
    previous_ = SetLoadProblemSink([this](const std::string &p) { problems.push_back(p); });
  }
  ~ProblemRecorder() { SetLoadProblemSink(previous_); }
  std::vector<std::string> problems;

 private:
  TLoadProblemSink previous_;
};

class LoadProblems : public testing::DataFolderEnv {
 protected:
  // root_ comes from DataFolderEnv; folder is user or common, each with morvik6/zi under it.
  fs::path Zi(const char *folder) { return root_ / folder / "morvik6" / "zi"; }
  // The generated tables in the common folder.
  void CopyGenerated() {
    // copy_file throws when the target exists, so copying again into the same folder needs it
    // removed first.
    fs::create_directories(Zi("common"));
    for (const char *name : {"hzpy.dat", "hzbh.dat", "hzjf.dat", "hzbs.dat"}) {
      fs::copy_file(kGenerated / name, Zi("common") / name);
    }
  }
  std::string Common(const char *name) { return (Zi("common") / name).string(); }
};

std::string Joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const auto &line : lines) out += line + "\n";
  return out;
}

TEST_F(LoadProblems, GeneratedTablesLoadWithoutReports) {
  CopyGenerated();
  ProblemRecorder recorder;
  // With empty names each table is looked up in the data folders, where only the copies in common
  // exist.
  TChineseChars tables("", "", "", "", false);
  EXPECT_GT(tables.HZPY().ItemCount(), 0);
  EXPECT_TRUE(recorder.problems.empty()) << Joined(recorder.problems);
}

// 0x50000 is 327680 bytes, below the least pinyin size 393216, and 0x100000 is 1048576, below the
// least stroke size 2097152; cutting 1000 bytes off the pinyin table still passes the size check,
// so only the checksum catches it.
TEST_F(LoadProblems, EachBadFileIsNamedWithWhy) {
  if (!fs::exists(kGenerated / "hzpy.dat")) GTEST_SKIP() << "no generated data";
  const auto pinyinSize = fs::file_size(kGenerated / "hzpy.dat");
  const auto strokeSize = fs::file_size(kGenerated / "hzbh.dat");
  struct Case {
    const char *what;
    void (*prepare)(const fs::path &zi);
    std::vector<std::string> expected;  // {file, why} pairs: "<common>/<file> does not load: <why>"
  };
  const Case cases[] = {
      {"pinyin table cut below its least size",
       [](const fs::path &zi) { fs::resize_file(zi / "hzpy.dat", 0x50000); },
       {"hzpy.dat", "327680 bytes, where a pinyin table has 393216 to 1048576"}},
      {"pinyin table cut by 1000 bytes",
       [](const fs::path &zi) {
         fs::resize_file(zi / "hzpy.dat", fs::file_size(zi / "hzpy.dat") - 1000);
       },
       {"hzpy.dat", "checksum mismatch"}},
      {"stroke table cut below its least size",
       [](const fs::path &zi) { fs::resize_file(zi / "hzbh.dat", 0x100000); },
       {"hzbh.dat", "1048576 bytes, where a stroke table has 2097152 to 4194304"}},
      {"variant table emptied",
       [](const fs::path &zi) { fs::resize_file(zi / "hzjf.dat", 0); },
       {"hzjf.dat", "0 bytes, where a variant table has 16384 to 65536"}},
      {"pinyin and stroke tables swapped",
       [](const fs::path &zi) {
         // Three renames through a spare name swap the two files, since renaming onto an existing
         // name would replace it.
         fs::rename(zi / "hzpy.dat", zi / "swap");
         fs::rename(zi / "hzbh.dat", zi / "hzpy.dat");
         fs::rename(zi / "swap", zi / "hzbh.dat");
       },
       {"hzbh.dat", std::to_string(pinyinSize) + " bytes, where a stroke table has",  //
        "hzpy.dat", std::to_string(strokeSize) + " bytes, where a pinyin table has"}},
      {"a folder in place of the pinyin table",
       [](const fs::path &zi) {
         fs::remove(zi / "hzpy.dat");
         fs::create_directory(zi / "hzpy.dat");
       },
       {"hzpy.dat", "not a regular file"}},
  };
  // Each case starts from fresh copies; FreeChineseChars drops the process-wide tables so that
  // ChineseChars() loads again once the recorder is in place, and no earlier case's reports are
  // seen.
  for (const Case &c : cases) {
    fs::remove_all(root_ / "common");
    CopyGenerated();
    c.prepare(Zi("common"));
    FreeChineseChars();
    ProblemRecorder recorder;
    EXPECT_NO_THROW(ChineseChars()) << c.what;  // a table that does not load stays empty
    // One report per {file, why} pair, in the listed order: in the swap case the stroke table is
    // reported before the pinyin table.
    ASSERT_EQ(recorder.problems.size(), c.expected.size() / 2) << c.what << "\n"
                                                               << Joined(recorder.problems);
    for (size_t i = 0; i < c.expected.size(); i += 2) {
      const std::string prefix = Common(c.expected[i].c_str()) + " does not load: ";
      // rfind(prefix, 0) is 0 only when the report starts with the full path of the file in
      // common.
      EXPECT_EQ(recorder.problems[i / 2].rfind(prefix, 0), 0u)
          << c.what << ": " << recorder.problems[i / 2];
      EXPECT_NE(recorder.problems[i / 2].find(c.expected[i + 1]), std::string::npos)
          << c.what << ": " << recorder.problems[i / 2];
    }
  }
  // Freed again so a later test does not keep tables loaded from this test's folder.
  FreeChineseChars();
}

TEST_F(LoadProblems, AFileThatRaisesIsNamedBeforeTheLoadFails) {
  CopyGenerated();
  // A stroke file whose last code point lies below its first.
  std::vector<char> bytes(0x200000, 0);
  bytes[8] = 100;
  bytes[12] = 50;
  // The temporary stream is flushed and closed at the end of the statement, before the tables
  // load.
  std::ofstream(Common("hzbh.dat"), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FreeChineseChars();
  ProblemRecorder recorder;
  // Unlike a size or checksum failure, this one raises EChineseCharsError out of ChineseChars(),
  // and the report is made before it.
  EXPECT_THROW(ChineseChars(), EChineseCharsError);
  ASSERT_EQ(recorder.problems.size(), 1u) << Joined(recorder.problems);
  EXPECT_EQ(recorder.problems[0].rfind(Common("hzbh.dat") + " does not load: ", 0), 0u)
      << recorder.problems[0];
  EXPECT_NE(recorder.problems[0].find("out of bounds"), std::string::npos) << recorder.problems[0];
  FreeChineseChars();
}

TEST_F(LoadProblems, AMissingFileNamesBothFolders) {
  fs::create_directories(Zi("common"));
  ProblemRecorder recorder;
  THZPY pinyin;
  THZJF variants;
  // Only common exists, so each default-constructed table reports once, naming the user folder
  // first with "(no such folder)" and then common.
  ASSERT_EQ(recorder.problems.size(), 2u) << Joined(recorder.problems);
  const std::string user = (root_ / "user" / "morvik6" / "zi").string() + "/";
  const std::string common = Zi("common").string() + "/";
  EXPECT_EQ(recorder.problems[0],
            "hzpy.dat not found: looked in " + user + " (no such folder) and " + common);
  EXPECT_EQ(recorder.problems[1],
            "hzjf.dat not found: looked in " + user + " (no such folder) and " + common);
  // The radical table reads nothing and reports nothing; nor does a load that succeeds.
  THZBS radicals;
  EXPECT_EQ(recorder.problems.size(), 2u);
  // A file named by the caller is reported as it was named.
  EXPECT_FALSE(pinyin.Load((root_ / "elsewhere.dat").string(), false));
  // A path given to Load is reported as given, with the system's reason it could not be opened.
  ASSERT_EQ(recorder.problems.size(), 3u);
  EXPECT_EQ(recorder.problems[2],
            (root_ / "elsewhere.dat").string() +
                " does not load: cannot be opened: No such file or directory");
}

TEST_F(LoadProblems, WithoutASinkNothingIsReported) {
  // Tools start from an empty table on purpose: no sink, no report, no output.
  const TLoadProblemSink previous = SetLoadProblemSink(nullptr);
  ::testing::internal::CaptureStderr();
  // The earlier sink is restored at the end; with none set, neither the failed load nor
  // ReportDataFileNotFound writes to stderr.
  THZPY pinyin("/nonexistent/hzpy.dat", false);
  ReportDataFileNotFound("morvik6/zi/hzpy.dat");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(pinyin.LoadError().empty());  // the reason is kept all the same
  SetLoadProblemSink(previous);
}

TEST_F(LoadProblems, HintNamesTheFoldersAndTheVariable) {
  const std::string user = (root_ / "user").string(), common = (root_ / "common").string();
  // The user folder is named with XDG_DATA_HOME and the common one with MORVIK_COMMON_DATA; once
  // that variable is unset the hint names /usr/local/share instead.
  EXPECT_EQ(DataFoldersHint("morvik6/zi"),
            "morvik6/zi/ is looked for in " + user + " (XDG_DATA_HOME), then in " + common +
                " (MORVIK_COMMON_DATA); set MORVIK_COMMON_DATA to the folder that holds "
                "morvik6/zi to read it from elsewhere");
  unsetenv("MORVIK_COMMON_DATA");
  EXPECT_NE(DataFoldersHint("morvik6/zi/").find("/usr/local/share (MORVIK_COMMON_DATA is not set)"),
            std::string::npos)
      << DataFoldersHint("morvik6/zi/");
}

}  // namespace
}  // namespace chardata
