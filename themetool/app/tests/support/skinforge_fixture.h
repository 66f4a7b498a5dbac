// The editor window's world for its tests: a private folder standing as the common data
// folder (themes under common/morvik6/theme/), the temporary folder and the module's dump
// file, the recording dialogs, theme folders of a test's own or the build's default theme,
// and the window once started. Packs are checked by the independent reader
// (themetool/tests/qsk_reader.py).
//
// SKINFORGE_TEST_DATA names the build's data folder (with the default theme),
// SKINFORGE_TEST_SOURCE the source tree.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "themetool/app/tests/support/recording_dialogs.h"
#include "themetool/app/uSkinForge.h"

namespace themetool::testing {

// Rows of the grid.
inline constexpr int kName = 0;
inline constexpr int kStatusBack = 7;    // 状态栏背景图
inline constexpr int kStatusButton = 8;  // 状态栏按钮图
inline constexpr int kInputBack = 9;     // 输入栏背景图
inline constexpr int kVertBack = 10;     // 输入栏竖排背景图
inline constexpr char kDefault[] = "默认主题";

inline QString Q(const char *utf8) {
  return QString::fromUtf8(utf8);
}

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline ino_t Inode(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What the program writes on standard error meanwhile, taken from descriptor 2 itself.
class TStderrCapture {
 public:
  explicit TStderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~TStderrCapture() { Take(); }
  TStderrCapture(const TStderrCapture &) = delete;
  TStderrCapture &operator=(const TStderrCapture &) = delete;
  std::string Take() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    return ReadAll(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class TSkinForgeFixture {
 protected:
  // For the test's init(): a fresh private folder and dialogs. False when the folder
  // cannot be made.
  bool SetUpWorld() {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) return false;
    std::filesystem::create_directories(Path("common"));
    std::filesystem::create_directories(Path("tmp"));
    qputenv("MORVIK_COMMON_DATA", QByteArray::fromStdString(Path("common")));
    qputenv("MORVIK_DEMO_DUMP", QByteArray::fromStdString(DumpPath()));
    qputenv("TMPDIR", QByteArray::fromStdString(Path("tmp")));
    ownedDialogs_ = std::make_unique<TRecordingDialogs>();
    dialogs_ = ownedDialogs_.get();
    return true;
  }
  // For the test's cleanup().
  void TearDownWorld() {
    window_.reset();
    ownedDialogs_.reset();
    qunsetenv("MORVIK_DEMO_DUMP");
    qunsetenv("MORVIK_COMMON_DATA");
    qunsetenv("TMPDIR");
    std::filesystem::permissions(Path(""), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    dir_.reset();
  }

  std::string Path(const std::string &name) const {
    return dir_->filePath(QString::fromStdString(name)).toStdString();
  }
  std::string ThemeRoot() const { return Path("common/morvik6/theme"); }
  std::string DumpPath() const { return Path("dump.bin"); }

  // The default theme drawn for this build, installed into the private data folder.
  std::string InstallDefaultTheme() {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(qEnvironmentVariable("SKINFORGE_TEST_DATA").toStdString()) /
                          "morvik6/theme" / kDefault;
    const fs::path to = fs::path(ThemeRoot()) / kDefault;
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
    return (to / "theme.ini").string();
  }
  // A theme of its own: theme.ini (UTF-16LE) with the lines given, and one image.
  std::string InstallTheme(const std::string &folder, const std::string &lines) {
    namespace fs = std::filesystem;
    const fs::path to = fs::path(ThemeRoot()) / folder;
    fs::create_directories(to);
    std::string bytes = "\xFF\xFE";
    for (const QChar c : Q(("[Morvik Theme]\r\n" + lines).c_str())) {
      bytes += static_cast<char>(c.unicode() & 0xFF);
      bytes += static_cast<char>(c.unicode() >> 8);
    }
    WriteAll((to / "theme.ini").string(), bytes);
    WriteAll((to / "bg.png").string(), std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes");
    return (to / "theme.ini").string();
  }

  TF_SkinForge &Start() {
    window_ = std::make_unique<TF_SkinForge>(*dialogs_);
    window_->show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(window_.get())); }();
    return *window_;
  }
  QString Cell(int row) const { return window_->vledtTheme->Cells(1, row); }
  void SetCell(int row, const char *text) {
    window_->Params().Loading = true;
    window_->vledtTheme->SetCells(1, row, Q(text));
    window_->Params().Loading = false;
  }
  bool Drawn() const { return QFile::exists(QString::fromStdString(DumpPath())); }
  void RemoveDump() const { QFile::remove(QString::fromStdString(DumpPath())); }
  QString LastMessage() const {
    return dialogs_->Messages.empty() ? QString() : dialogs_->Messages.back().text;
  }
  // The reader's verdict on a pack: name, then "file<TAB>source" per packed file.
  bool ReaderAccepts(const std::string &qsk, const char *kind, const std::string &name,
                     const std::vector<std::pair<std::string, std::string>> &files) {
    std::string expected = std::string(kind) + "\n" + name + "\n";
    for (const auto &[file, source] : files) expected += file + "\t" + source + "\n";
    WriteAll(Path("expected.txt"), expected);
    const std::string command = "/usr/bin/python3 '" +
                                qEnvironmentVariable("SKINFORGE_TEST_SOURCE").toStdString() +
                                "/themetool/tests/qsk_reader.py' check '" + qsk + "' '" +
                                Path("expected.txt") + "' > '" + Path("reader.out") + "' 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) qWarning("%s", ReadAll(Path("reader.out")).c_str());
    return ok;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  TRecordingDialogs *dialogs_ = nullptr;
  std::unique_ptr<TRecordingDialogs> ownedDialogs_;
  std::unique_ptr<TF_SkinForge> window_;
};

}  // namespace themetool::testing
