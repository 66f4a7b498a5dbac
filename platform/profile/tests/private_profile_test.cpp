#include "platform/profile/private_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/tests/profile_test_util.h"

namespace {

using profile_test::Gbk;
using profile_test::Inode;
using profile_test::ReadBytes;
using profile_test::TempFolder;
using profile_test::Utf16;
using profile_test::WriteBytes;

TEST(PrivateProfile, ReadsLikeGetPrivateProfileString) {
  struct Case {
    std::string file;  // bytes
    const char *section, *key, *fallback;
    size_t bound;
    std::string want;
  };
  const Case cases[] = {
      // Names match without case.
      {"[Sec]\r\nKey=Value\r\n", "sEC", "kEY", "d", 200, "Value"},
      {Gbk("[Привет]\nИмя=1\n"), "привет", "имя", "d", 200, "1"},
      // First key of a name wins; only the first section of a name is ever read.
      {"[s]\nk=first\nk=second\n", "s", "k", "d", 200, "first"},
      {"[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "d", 200, "1"},
      {"[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", "d", 200, "d"},
      // Blanks around '=', around the line and inside the brackets.
      {"[s]\n  k \t=  spaced value \t \n", "s", "k", "d", 200, "spaced value"},
      {"  [ s ]  trailing\nk=v\n", "s", "k", "d", 200, "v"},
      // Line ends: none at the end of the file, CRLF, LF.
      {"[s]\nk=v", "s", "k", "d", 200, "v"},
      {"[s]\r\nk=v\r\n", "s", "k", "d", 200, "v"},
      // An empty value is a value; a key without '=' is not.
      {"[s]\nk=\n", "s", "k", "d", 200, ""},
      {"[s]\nk\n", "s", "k", "d", 200, "d"},
      // Comments and lines before the first section are not keys.
      {"[s]\n;k=comment\n", "s", "k", "d", 200, "d"},
      {"k=orphan\n[s]\n", "s", "k", "d", 200, "d"},
      // A matching pair of quotes is dropped, a mismatched one kept.
      {"[s]\nk=\"quoted \"\n", "s", "k", "d", 200, "quoted "},
      {"[s]\nk='x'\n", "s", "k", "d", 200, "x"},
      {"[s]\nk=\"x'\n", "s", "k", "d", 200, "\"x'"},
      // Code page 936 names and values.
      {Gbk("[引擎种类]\r\n当前引擎=4\r\n"), "引擎种类", "当前引擎", "", 200, "4"},
      {"[s]\nk=a\xFFz\n", "s", "k", "", 200, "a?z"},
      // A trail byte that equals ']' does not close a section: this line is a key.
      {"[s]\n[\x81\x5d=v\n", "s", "[\xE4\xB9\x9A", "d", 200, "v"},
      // The bound counts bytes of code page 936 with the NUL; characters are not split.
      {"[s]\nk=abcdef\n", "s", "k", "", 4, "abc"},
      {"[s]\nk=abcdef\n", "s", "k", "", 1, ""},
      {"[s]\nk=abcdef\n", "s", "k", "", 0, ""},
      {Gbk("[s]\nk=你好\n"), "s", "k", "", 4, "你"},
      {Gbk("[s]\nk=你好\n"), "s", "k", "", 5, "你好"},
      // The default loses its trailing blanks and is cut the same way.
      {"", "s", "k", "dflt \t", 200, "dflt"},
      {"", "s", "k", "dflt", 3, "df"},
      {"", "s", "k", "你好", 4, "你"},
      // UTF-16 files: the bound counts UTF-16 units; a surrogate pair stays whole.
      {Utf16("[Morvik Theme]\r\n主题名称=你好吗\r\n"), "morvik theme", "主题名称", "", 3, "你好"},
      {Utf16("[Morvik Theme]\r\n主题名称=你好吗\r\n"), "Morvik Theme", "主题名称", "", 4, "你好吗"},
      {Utf16("[s]\nk=a😀b\n"), "s", "k", "", 3, "a"},
      {Utf16("[s]\nk=a😀b\n"), "s", "k", "", 4, "a😀"},
      {Utf16("[ÄÖ]\nК=1\n"), "äö", "к", "", 200, "1"},
  };
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  for (const Case &c : cases) {
    WriteBytes(path, c.file);
    EXPECT_EQ(platform::ReadProfileString(path, c.section, c.key, c.fallback, c.bound), c.want)
        << "[" << c.section << "] " << c.key << " bound " << c.bound << " in: " << c.file;
  }
  EXPECT_EQ(platform::ReadProfileString(dir.File("missing.ini"), "s", "k", "d", 200), "d");
  EXPECT_EQ(platform::ReadProfileString(dir.path(), "s", "k", "d", 200), "d");
}

TEST(PrivateProfile, ReadsIntegersLikeGetPrivateProfileInt) {
  struct Case {
    const char *value;  // nullptr: key missing
    int want;
  };
  const Case cases[] = {
      {nullptr, 77}, {"", 77},           {"12", 12},        {" 12abc", 12}, {"-5", -5},
      {"+7", 7},     {"abc", 0},         {"0x1F", 31},      {"0XfF", 255},  {"0x", 0},
      {"1 2", 1},    {"4294967295", -1}, {"4294967296", 0}, {"-0x10", -16},
  };
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  for (const Case &c : cases) {
    WriteBytes(path, c.value ? std::string("[s]\nk=") + c.value + "\n" : "[s]\n");
    EXPECT_EQ(platform::ReadProfileInt(path, "s", "k", 77), c.want) << (c.value ? c.value : "-");
  }
}

TEST(PrivateProfile, WritesKeepEverythingElseByteForByte) {
  struct Case {
    std::string before;
    const char *section, *key, *value;
    std::string after;
  };
  const Case cases[] = {
      // A new file: code page 936, no mark, CRLF.
      {"", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"", "引擎种类", "当前引擎", "4", Gbk("[引擎种类]\r\n当前引擎=4\r\n")},
      // An existing key keeps its place, spelling and the blanks before its value.
      {"[S]\r\nKey = old  \r\n[t]\r\nx=1\r\n", "s", "KEY", "new",
       "[S]\r\nKey = new\r\n[t]\r\nx=1\r\n"},
      {"[s]\nk=1\nk=2\n[S]\nk=3\n", "S", "k", "9", "[s]\nk=9\nk=2\n[S]\nk=3\n"},
      {"[s]\nflag\n", "s", "flag", "1", "[s]\nflag=1\n"},
      // A new key follows the section's last key; LF files stay LF; comments stay.
      {"; head\n[s]\n; note\nk=1\n; about t\n\n[t]\nx=1\n", "s", "j", "2",
       "; head\n[s]\n; note\nk=1\nj=2\n; about t\n\n[t]\nx=1\n"},
      {"[s]\n\n[t]\n", "s", "k", "1", "[s]\nk=1\n\n[t]\n"},
      // A missing last line end is added before anything is appended.
      {"[s]\nk=1", "s", "j", "2", "[s]\nk=1\nj=2\n"},
      {"[s]\r\nk=1", "t", "x", "y", "[s]\r\nk=1\r\n[t]\r\nx=y\r\n"},
      {"orphan=1\n", "s", "k", "1", "orphan=1\n[s]\nk=1\n"},
      // UTF-16 files are rewritten as UTF-16 with their mark.
      {Utf16("[Morvik Theme]\r\n主题名称=旧\r\n字体大小=18\r\n"), "Morvik Theme", "主题名称", "新",
       Utf16("[Morvik Theme]\r\n主题名称=新\r\n字体大小=18\r\n")},
      {Utf16("[Morvik Theme]\r\n主题名称=旧\r\n"), "Morvik Theme", "作者", "某人",
       Utf16("[Morvik Theme]\r\n主题名称=旧\r\n作者=某人\r\n")},
  };
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  for (const Case &c : cases) {
    std::filesystem::remove(path);
    if (!c.before.empty()) WriteBytes(path, c.before);
    std::string error;
    EXPECT_TRUE(platform::WriteProfileString(path, c.section, c.key, c.value, &error)) << error;
    EXPECT_EQ(ReadBytes(path), c.after) << "[" << c.section << "] " << c.key << " in " << c.before;
    EXPECT_EQ(platform::ReadProfileString(path, c.section, c.key, "", 200), c.value);
  }
}

// A file saved by a UTF-8 editor is read as UTF-8 and stays UTF-8: edits never add text in
// another encoding to it. Code page 936 and UTF-16 files keep their encoding.
TEST(PrivateProfile, Utf8FilesAreReadAndWrittenAsUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string before;
    const char *section, *key, *value;
    std::string after;
  };
  const Case cases[] = {
      {"[引擎种类]\r\n当前引擎=2\r\n[麦克风]\r\n单声道角色=甲\r\n", "热词配置", "热词Id", "A1",
       "[引擎种类]\r\n当前引擎=2\r\n[麦克风]\r\n单声道角色=甲\r\n[热词配置]\r\n热词Id=A1\r\n"},
      {"[麦克风]\n单声道角色=甲\n", "麦克风", "麦克风最小音量", "50",
       "[麦克风]\n单声道角色=甲\n麦克风最小音量=50\n"},
      {"[麦克风]\n单声道角色=甲\n", "麦克风", "单声道角色", "乙丙", "[麦克风]\n单声道角色=乙丙\n"},
      // The byte-order mark says UTF-8 even when the rest is ASCII, and stays.
      {bom + "[s]\r\nk=1\r\n", "s", "名", "值", bom + "[s]\r\nk=1\r\n名=值\r\n"},
      {bom + "[段]\r\n", "段", "k", "v", bom + "[段]\r\nk=v\r\n"},
      // Code page 936 and ASCII files are code page 936, as before.
      {Gbk("[麦克风]\r\n单声道角色=甲\r\n"), "麦克风", "左声道角色", "乙",
       Gbk("[麦克风]\r\n单声道角色=甲\r\n左声道角色=乙\r\n")},
      {"[s]\r\nk=1\r\n", "s", "名", "值", Gbk("[s]\r\nk=1\r\n名=值\r\n")},
      {Utf16("[s]\r\n名=旧\r\n"), "s", "名", "新", Utf16("[s]\r\n名=新\r\n")},
  };
  TempFolder dir;
  const std::string path = dir.File("routeConfig.ini");
  for (const Case &c : cases) {
    WriteBytes(path, c.before);
    std::string error;
    EXPECT_TRUE(platform::WriteProfileString(path, c.section, c.key, c.value, &error)) << error;
    EXPECT_EQ(ReadBytes(path), c.after) << c.before;
    EXPECT_EQ(platform::ReadProfileString(path, c.section, c.key, "", 200), c.value) << c.before;
  }
  // Names and values with characters past ASCII are found and read.
  WriteBytes(path, bom + "[引擎种类]\r\n当前引擎=2\r\n[Mic]\r\n左声道角色=\"甲 乙\"\r\n");
  EXPECT_EQ(platform::ReadProfileString(path, "引擎种类", "当前引擎", "", 200), "2");
  EXPECT_EQ(platform::ReadProfileString(path, "mic", "左声道角色", "", 200), "甲 乙");
  EXPECT_EQ(platform::ReadProfileSectionNames(path), (std::vector<std::string>{"引擎种类", "Mic"}));
  // The bound counts as code page 936 would hold the text, so a value reads the same from
  // either file.
  for (const std::string &file : {std::string("[s]\nk=a你好\n"), Gbk("[s]\nk=a你好\n")}) {
    WriteBytes(path, file);
    EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 4), "a你");
    EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 5), "a你");
    EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 6), "a你好");
  }
}

// A file valid in none of the encodings is read as well as it can be, but never written:
// an edit would add one encoding to another.
TEST(PrivateProfile, FilesInNoKnownEncodingAreNotWritten) {
  const struct {
    std::string bytes;
    size_t bad_line;
  } cases[] = {
      // UTF-8, then a line in code page 936: what earlier versions made of a UTF-8 file.
      {"[麦克风]\r\n单声道角色=甲\r\n[引擎种类]\r\n" + Gbk("当前引擎=4\r\n"), 4},
      // Code page 936, then a line in UTF-8 that is not code page 936.
      {Gbk("[麦克风]\r\n单声道角色=甲\r\n") + "左声道角色=乙\r\n", 3},
      // A byte that starts nothing in either.
      {"[s]\r\nk=a\xFFz\r\n", 2},
      // A UTF-8 byte-order mark before code page 936 text.
      {"\xEF\xBB\xBF[s]\r\n" + Gbk("k=你\r\n"), 2},
  };
  TempFolder dir;
  const std::string path = dir.File("routeConfig.ini");
  for (const auto &c : cases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(platform::ProfileDocument::Parse(c.bytes).bad_line(), c.bad_line) << c.bytes;
    std::string error;
    EXPECT_FALSE(platform::WriteProfileString(path, "热词配置", "热词Id", "A1", &error)) << c.bytes;
    EXPECT_NE(error.find(path + ": line " + std::to_string(c.bad_line) + " is neither UTF-8"),
              std::string::npos)
        << error;
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }
  // Read as well as it can be: bad bytes read '?'.
  WriteBytes(path, cases[2].bytes);
  EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 200), "a?z");
  WriteBytes(path, cases[3].bytes);
  EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 200), "??");
  // Sound files of each encoding have none.
  for (const std::string &bytes : {Gbk("[麦克风]\r\n甲=1\r\n"), std::string("[麦克风]\r\n甲=1\r\n"),
                                   Utf16("[麦克风]\r\n甲=1\r\n"), std::string("[s]\r\n")}) {
    EXPECT_EQ(platform::ProfileDocument::Parse(bytes).bad_line(), 0u) << bytes;
  }
  // Converting the file on purpose makes it a sound file of the encoding chosen.
  WriteBytes(path, cases[0].bytes);
  ASSERT_TRUE(platform::UpdateProfile(path, [](platform::ProfileDocument &doc) {
    doc.SetEncoding(platform::ProfileEncoding::kCp936);
  }));
  EXPECT_EQ(platform::ProfileDocument::Parse(ReadBytes(path)).bad_line(), 0u);
}

TEST(PrivateProfile, UnchangedValueLeavesTheFileAlone) {
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  WriteBytes(path, "[s]\nk=v  \n");
  const ino_t before = Inode(path);
  ASSERT_TRUE(platform::WriteProfileString(path, "s", "k", "v"));
  EXPECT_EQ(Inode(path), before);
  EXPECT_EQ(ReadBytes(path), "[s]\nk=v  \n");
  ASSERT_TRUE(platform::WriteProfileString(path, "s", "k", "w"));
  EXPECT_NE(Inode(path), before);
}

TEST(PrivateProfile, RefusesNamesThatWouldNotReadBack) {
  const struct {
    const char *section, *key, *value;
  } cases[] = {
      {"", "k", "v"},         {"s", " ", "v"},   {"s", "a=b", "v"}, {"s", "k", "x\ny"},
      {"s\r\n[x]", "k", "v"}, {"s", "[k]", "v"}, {"s", ";k", "v"},
  };
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  WriteBytes(path, "[s]\r\nk=1\r\n");
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(platform::WriteProfileString(path, c.section, c.key, c.value, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=1\r\n");
  }
}

TEST(PrivateProfile, SectionsAndSectionNames) {
  TempFolder dir;
  const std::string path = dir.File("t.ini");
  WriteBytes(path, Gbk("x=0\n[a]\nk = 1\nk=\"2\"\n;c\nnovalue\n=x\n[设备]\n[A]\nz=9\n[]\n"));
  EXPECT_EQ(platform::ReadProfileSectionNames(path), (std::vector<std::string>{"a", "设备"}));
  const std::vector<platform::ProfileEntry> a = platform::ReadProfileSection(path, "A");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].key, "k");
  EXPECT_EQ(a[0].value, "1");
  EXPECT_EQ(a[1].value, "\"2\"");
  EXPECT_EQ(a[2].key, "novalue");
  EXPECT_EQ(a[2].value, "");
  EXPECT_TRUE(platform::ReadProfileSection(path, "设备").empty());
  EXPECT_TRUE(platform::ReadProfileSection(dir.File("missing.ini"), "a").empty());
  EXPECT_TRUE(platform::ReadProfileSectionNames(dir.File("missing.ini")).empty());
}

TEST(PrivateProfile, UpdateChangesManyKeysAndTheEncodingInOneWrite) {
  TempFolder dir;
  const std::string path = dir.File("theme.ini");
  WriteBytes(path, Gbk("[Other]\r\nkeep=是\r\n[Morvik Theme]\r\n主题名称=旧\r\n"));
  ASSERT_TRUE(platform::UpdateProfile(path, [](platform::ProfileDocument &doc) {
    doc.SetEncoding(platform::ProfileEncoding::kUtf16Le);
    doc.Set("Morvik Theme", "主题名称", "新");
    doc.Set("Morvik Theme", "字体大小", "18");
    doc.Erase("Other", "missing");
  }));
  EXPECT_EQ(ReadBytes(path),
            Utf16("[Other]\r\nkeep=是\r\n[Morvik Theme]\r\n主题名称=新\r\n字体大小=18\r\n"));
  // And back to code page 936 for the old format.
  ASSERT_TRUE(platform::UpdateProfile(path, [](platform::ProfileDocument &doc) {
    doc.SetEncoding(platform::ProfileEncoding::kCp936);
    EXPECT_TRUE(doc.Erase("other", "KEEP"));
  }));
  EXPECT_EQ(ReadBytes(path), Gbk("[Other]\r\n[Morvik Theme]\r\n主题名称=新\r\n字体大小=18\r\n"));
}

TEST(PrivateProfile, KeepsPermissionsAndWritesThroughLinks) {
  TempFolder dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteBytes(real, "[s]\nk=1\n");
  std::filesystem::permissions(
      real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(platform::WriteProfileString(link, "s", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[s]\nk=2\n");
  EXPECT_EQ(std::filesystem::status(real).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(PrivateProfile, NeverCreatesFolders) {
  TempFolder dir;
  const std::string path = dir.File("missing/t.ini");
  std::string error;
  EXPECT_FALSE(platform::WriteProfileString(path, "s", "k", "v", &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
  EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "d", 200), "d");
}

}  // namespace
