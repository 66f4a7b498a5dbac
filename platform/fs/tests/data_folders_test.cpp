/*
 * Tests for the data-folder lookups and existence checks. Each case sets the environment through
 * ScopedEnv objects that undo their change at the end of the loop pass, so one case's variables
 * never reach the next case or another test.
 */
#include "platform/fs/data_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets one variable for the life of the object, restoring the old value.
class ScopedEnv {
 public:
  // `name_` keeps the caller's pointer rather than a copy, so the name must outlive the object;
  // the tests pass string literals. The old value is saved before any change so that the
  // destructor can put it back.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

TEST(DataFolders, XdgMapping) {
  struct Case {
    const char *xdgData, *common, *docs, *home;
    std::string user, shared, documents;
  };
  const Case cases[] = {
      {"/x/data", "/c", "/d/docs", "/h", "/x/data", "/c", "/d/docs"},
      {nullptr, nullptr, nullptr, "/h", "/h/.local/share", "/usr/local/share", "/h/Documents"},
      // Empty values count as unset; trailing slashes are dropped.
      {"", "", "", "/h", "/h/.local/share", "/usr/local/share", "/h/Documents"},
      {"/x/data/", "/c//", nullptr, "/h", "/x/data", "/c", "/h/Documents"},
  };
  for (const auto &c : cases) {
    // All four variables are set for every case, a null value unsetting one, so no variable is
    // left over from the case before.
    ScopedEnv a("XDG_DATA_HOME", c.xdgData), b("MORVIK_COMMON_DATA", c.common),
        d("XDG_DOCUMENTS_DIR", c.docs), h("HOME", c.home);
    EXPECT_EQ(platform::UserDataFolder(), c.user);
    EXPECT_EQ(platform::CommonDataFolder(), c.shared);
    EXPECT_EQ(platform::DocumentsFolder(), c.documents);
  }
}

TEST(DataFolders, HomeFallsBackToPasswordDatabase) {
  // With HOME unset, the test passes only if the account running it has a home folder that exists.
  ScopedEnv h("HOME", nullptr);
  EXPECT_FALSE(platform::HomeFolder().empty());
  EXPECT_TRUE(platform::DirectoryExists(platform::HomeFolder()));
}

TEST(DataFolders, ExistenceChecks) {
  EXPECT_TRUE(platform::DirectoryExists("/"));
  EXPECT_FALSE(platform::RegularFileExists("/"));
  EXPECT_FALSE(platform::DirectoryExists(""));
  EXPECT_FALSE(platform::RegularFileExists("/nonexistent/file"));
  // The source-folder macro must expand to a string literal, because it is joined to the next
  // literal at compile time.
  EXPECT_TRUE(
      platform::RegularFileExists(MORVIK_SOURCE_DIR "/platform/fs/tests/data_folders_test.cpp"));
}

}  // namespace
