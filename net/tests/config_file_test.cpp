/*
 * Tests ConfigFile against real files. Each test gets a fresh mkstemp file, writes INI-style text
 * into it, loads it and checks lookups. The table test holds every parsing rule in one file, so
 * later lines also show how earlier ones changed the parser's section state.
 */
#include "config_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file, so parallel test runs
    // never share a path.
    char tmpl[] = "/tmp/config_file_test.XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the path is kept; Write reopens the file by name.
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override { unlink(path_.c_str()); }

  void Write(const std::string &text) {
    // The file is truncated so that each Write fully replaces the previous content. The reload
    // test relies on this to swap "first" for "second".
    std::ofstream out(path_, std::ios::trunc);
    out << text;
  }

  std::string path_;
};

TEST_F(ConfigFileTest, LookupTable) {
  // Fixed environment values make the $-expansion results in the table exact.
  setenv("CONFIG_FILE_TEST_HOME", "/opt/home", 1);
  // The variable is removed so that an unset name is known to stay unexpanded.
  unsetenv("CONFIG_FILE_TEST_UNSET");
  Write(
      "top = 1\n"
      "[engine]\n"
      "sample_rate = 16000\n"
      "sample_rate = 8000\n"
      "quoted = \"two words\" # comment\n"
      "plain = two words\n"
      "hashed = abc#def\n"
      "single = 'x y'\n"
      "open = \"no closing\n"
      "lonely\n"
      "empty \n"
      "# comment = 3\n"
      "; other = 4\n"
      "bad-key = 5\n"
      "[Engine]\n"
      "sample_rate = 44100\n"
      "[ spaced ]\n"
      "after_bad_header = 6\n"
      "[engine] trailing text\n"
      "again = 7\n"
      "env = $CONFIG_FILE_TEST_HOME\\res\\asr\n"
      "env_unset = $CONFIG_FILE_TEST_UNSET\\res\n"
      "env_end = $CONFIG_FILE_TEST_HOME\n"
      "env_twice = $CONFIG_FILE_TEST_HOME/$CONFIG_FILE_TEST_HOME\n"
      "crlf = value\r\n"
      "=orphan\n");
  ConfigFile config;
  ASSERT_TRUE(config.Load(path_));

  struct Case {
    const char *section;
    const char *key;
    const char *want;
  };
  // The default "<missing>" separates absent keys from keys present with an empty value, as with
  // "empty". Keys before any header, such as "top", are looked up under "general".
  const Case cases[] = {
      {"general", "top", "1"},
      {"engine", "SAMPLE_RATE", "16000"},  // case-insensitive key, first occurrence wins
      {"Engine", "sample_rate", "44100"},  // sections are case-sensitive
      {"engine", "quoted", "two words"},
      {"engine", "plain", "two"},
      {"engine", "hashed", "abc"},
      {"engine", "single", "x y"},
      {"engine", "open", "\"no"},
      {"engine", "lonely", "<missing>"},
      {"engine", "empty", ""},
      {"engine", "#", "<missing>"},
      {"engine", "bad-key", "<missing>"},
      {"Engine", "after_bad_header", "6"},  // "[ spaced ]" is not a header
      {"engine", "again", "7"},             // a header seen twice adds to the same section
      {"engine", "env", "/opt/home\\res\\asr"},
      {"engine", "env_unset", "$CONFIG_FILE_TEST_UNSET\\res"},
      {"engine", "env_end", "/opt/home"},
      {"engine", "env_twice", "/opt/home//opt/home"},  // each variable expanded once
      {"engine", "crlf", "value"},
      {"engine", "", "orphan"},  // a line starting with "=" has an empty key
      {"nosuch", "top", "<missing>"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(config.GetString(c.section, c.key, "<missing>"), c.want)
        << "[" << c.section << "] " << c.key;
  }
}

TEST_F(ConfigFileTest, GetIntReadsLikeAtoi) {
  // Per the expectations, "d" reads 12 once its quotes are stripped and the leading spaces are
  // skipped.
  Write("[n]\na = 42\nb = -7x\nc = abc\nd = \"  12\"\n");
  ConfigFile config;
  ASSERT_TRUE(config.Load(path_));
  EXPECT_EQ(config.GetInt("n", "a", 99), 42);
  EXPECT_EQ(config.GetInt("n", "b", 99), -7);
  // Text that is not a number gives 0, not the default. The default is used only when the key is
  // absent.
  EXPECT_EQ(config.GetInt("n", "c", 99), 0);
  EXPECT_EQ(config.GetInt("n", "d", 99), 12);
  EXPECT_EQ(config.GetInt("n", "missing", 99), 99);
}

TEST_F(ConfigFileTest, ReloadAndMissingFile) {
  Write("[s]\nk = first\n");
  ConfigFile config;
  ASSERT_TRUE(config.Load(path_));
  Write("[s]\nk = second\n");
  // An empty path reloads the path remembered from the last Load, and re-reads its current
  // content.
  ASSERT_TRUE(config.Load(""));  // empty path reloads the remembered file
  EXPECT_EQ(config.GetString("s", "k", ""), "second");

  EXPECT_FALSE(config.Load("/nonexistent/dir/file.conf"));
  // A failed Load has already discarded the old entries, so lookups fall back to defaults.
  EXPECT_EQ(config.GetString("s", "k", "gone"), "gone");  // emptied before the open

  ConfigFile fresh;
  // With no path remembered, an empty path has nothing to load.
  EXPECT_FALSE(fresh.Load(""));
}

}  // namespace
