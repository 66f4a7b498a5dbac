// What the editor window lets an image row name, driven as a user drives it on Qt's
// offscreen platform: a theme whose image key names a file that is no picture is not
// opened, saved or exported, with the reason in Chinese in the message box and in English
// on standard error; a missing image is no hindrance to opening or saving; an empty image
// file is an image like any other, so a theme the editor saves always opens again.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTest>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "themetool/app/tests/support/skinforge_fixture.h"
#include "themetool/app/uSkinForge.h"
#include "themetool/uThemeFiles.h"
#include "themetool/uThemeIni.h"

using themetool::TF_SkinForge;
using namespace themetool::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kNotAPicture[] = "不是 PNG、BMP、JPEG 或 GIF 图像";
constexpr char kNotAPictureLog[] = "not a PNG, BMP, JPEG or GIF image";
constexpr char kNotAFile[] = "不是普通文件";
constexpr char kNotAFileLog[] = "not a regular file";

std::set<std::string> Names(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A socket file: it exists, but opening it fails.
bool MakeSocket(const std::string &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

class SkinForgeImageRowsTest : public QObject, protected TSkinForgeFixture {
  Q_OBJECT

  // A secret of the user's, and the value naming it or another file that is no picture:
  // "secret" the secret by its full path, "link.png" a link to it beside the theme.ini,
  // "folder" a folder, "socket" a socket, anything else as it stands.
  std::string NoPicture(const QString &image, const std::string &themeFolder) {
    const std::string secret = Path("secret.txt");
    if (!fs::exists(secret)) WriteAll(secret, "password=hunter2\n");
    if (image == "secret") return secret;
    if (image == "folder") return Path("common");
    if (image == "socket") {
      if (!MakeSocket(Path("socket"))) qWarning("no socket made at %s", Path("socket").c_str());
      return Path("socket");
    }
    if (image == "link.png") {
      fs::create_symlink(secret, fs::path(themeFolder) / "link.png");
      return (fs::path(themeFolder) / "link.png").string();
    }
    return image.toStdString();
  }

  // The last message is an error of this instruction, starting with this text, that names
  // 状态栏按钮图 and the file and gives the reason in Chinese, not in English.
  void CheckRefusal(const char *instruction, const char *text, const std::string &named,
                    const QString &why, const QString &log) {
    QVERIFY(!dialogs_->Messages.empty());
    const auto &message = dialogs_->Messages.back();
    QCOMPARE(message.caption, Q("澜岫拼音输入法-提示信息"));
    QCOMPARE(message.instruction, Q(instruction));
    QCOMPARE(message.icon, int(themetool::miError));
    QVERIFY2(message.text.startsWith(Q(text) + "\n"), qPrintable(message.text));
    for (const QString &part : {Q("“状态栏按钮图”"), Q(named.c_str()), why}) {
      QVERIFY2(message.text.contains(part), qPrintable(message.text));
    }
    QVERIFY2(!message.text.contains(log), qPrintable(message.text));
  }

 private slots:
  void init() { QVERIFY(SetUpWorld()); }
  void cleanup() { TearDownWorld(); }

  void openingRefusesImagesThatAreNoPictures_data() {
    QTest::addColumn<QString>("image");  // the value of 状态栏按钮图 (see NoPicture)
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("log");
    QTest::newRow("a secret by its path") << "secret" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("a link beside the ini") << "link.png" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("a device") << "/dev/zero" << Q(kNotAFile) << kNotAFileLog;
    QTest::newRow("a socket") << "socket" << Q(kNotAFile) << kNotAFileLog;
  }
  void openingRefusesImagesThatAreNoPictures() {
    QFETCH(QString, image);
    QFETCH(QString, why);
    QFETCH(QString, log);
    // Listed first: a folder name in ASCII sorts before the Chinese one.
    const std::string blue = InstallTheme("A蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n");
    // A theme received from someone else, opened by the list (it is installed) and by 打开.
    const std::string folder = ThemeRoot() + "/收到";
    fs::create_directories(folder);
    const std::string named = NoPicture(image, folder);
    const std::string value = image == "link.png" ? "link.png" : named;
    const std::string received = InstallTheme(
        "收到", "主题名称=收到\r\n输入栏背景图=bg.png\r\n状态栏按钮图=" + value + "\r\n");
    TF_SkinForge &w = Start();
    QCOMPARE(w.CurrentFile(), blue);
    SetCell(kInputBack, "mine.png");
    for (int how = 0; how < 2; ++how) {
      dialogs_->Messages.clear();
      TStderrCapture capture(Path("stderr.txt"));
      if (how == 0) {
        w.lvwThemes->setCurrentItem(w.lvwThemes->topLevelItem(1));
        QCOMPARE(w.lvwThemes->currentItem()->text(0), Q("收到"));
        w.lvwThemesDblClick();
      } else {
        dialogs_->FileAnswers = {Q(received.c_str())};
        w.btnOpen->click();
      }
      const std::string said = capture.Take();
      QCOMPARE(dialogs_->Messages.size(), size_t{1});
      CheckRefusal("打开文件", "图像文件不可用！", named, why, log);
      QVERIFY2(
          said.find("状态栏按钮图 names " + named + ": " + log.toStdString()) != std::string::npos,
          said.c_str());
      QCOMPARE(w.CurrentFile(), blue);
      QCOMPARE(Cell(kInputBack), Q("mine.png"));
    }
  }

  void openingTakesAThemeWithAMissingImage() {
    const std::string ini =
        InstallTheme("蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n状态栏按钮图=gone.png\r\n");
    TF_SkinForge &w = Start();
    QCOMPARE(w.CurrentFile(), ini);
    QVERIFY(dialogs_->Messages.empty());
    QCOMPARE(Cell(kStatusButton), Q("gone.png"));
  }

  void exportRefusesImagesThatAreNoPictures_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("log");
    QTest::newRow("a secret") << "secret" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("the environment") << "/proc/self/environ" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("a missing file") << "gone" << Q("文件不存在") << "no such file";
  }
  void exportRefusesImagesThatAreNoPictures() {
    QFETCH(QString, image);
    QFETCH(QString, why);
    QFETCH(QString, log);
    InstallDefaultTheme();
    const std::string value = image == "gone" ? Path("gone.png") : NoPicture(image, Path(""));
    TF_SkinForge &w = Start();
    SetCell(kStatusButton, value.c_str());
    for (QPushButton *button : {w.btnExport, w.btnExportOld}) {
      const std::string qsk = Path("out.qsk");
      dialogs_->FileAnswers = {Q(qsk.c_str())};
      TStderrCapture capture(Path("stderr.txt"));
      button->click();
      const std::string said = capture.Take();
      CheckRefusal("主题导出", "主题导出失败！", value, why, log);
      QVERIFY2(
          said.find("状态栏按钮图 names " + value + ": " + log.toStdString()) != std::string::npos,
          said.c_str());
      QVERIFY(!fs::exists(qsk));
      QVERIFY(fs::is_empty(Path("tmp")));
    }
  }

  // Saving a row that names no picture would give a theme.ini that opening refuses: save
  // and save as refuse it the same way, before anything is written or copied.
  void savingRefusesImagesThatAreNoPictures_data() {
    QTest::addColumn<QString>("image");  // see NoPicture
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("log");
    QTest::newRow("a secret by its path") << "secret" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("a link beside the ini") << "link.png" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("the environment") << "/proc/self/environ" << Q(kNotAPicture) << kNotAPictureLog;
    QTest::newRow("a device") << "/dev/zero" << Q(kNotAFile) << kNotAFileLog;
    QTest::newRow("a folder") << "folder" << Q(kNotAFile) << kNotAFileLog;
  }
  void savingRefusesImagesThatAreNoPictures() {
    QFETCH(QString, image);
    QFETCH(QString, why);
    QFETCH(QString, log);
    const std::string ini = InstallTheme("蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n");
    const std::string folder = fs::path(ini).parent_path().string();
    const std::string named = NoPicture(image, folder);
    const std::string before = ReadAll(ini);
    const std::set<std::string> files = Names(folder);
    fs::create_directories(Path("elsewhere"));
    TF_SkinForge &w = Start();
    QCOMPARE(w.CurrentFile(), ini);
    const char *value = image == "link.png" ? "link.png" : named.c_str();
    SetCell(kStatusButton, value);
    for (QPushButton *button : {w.btnSave, w.btnSaveAs}) {
      dialogs_->Messages.clear();
      dialogs_->FileAnswers = {Q(Path("elsewhere/theme.ini").c_str())};
      TStderrCapture capture(Path("stderr.txt"));
      button->click();
      const std::string said = capture.Take();
      QCOMPARE(dialogs_->Messages.size(), size_t{1});
      CheckRefusal("文件保存", "文件保存失败！", named, why, log);
      QVERIFY2(
          said.find("状态栏按钮图 names " + named + ": " + log.toStdString()) != std::string::npos,
          said.c_str());
      // Nothing written, nothing copied; the grid and the current file are as they were.
      QCOMPARE(ReadAll(ini), before);
      QCOMPARE(Names(folder), files);
      QVERIFY(fs::is_empty(Path("elsewhere")));
      QCOMPARE(w.CurrentFile(), ini);
      QCOMPARE(Cell(kStatusButton), Q(value));
    }
    // An image that merely cannot be copied (it is missing) still does not stop a save,
    // and the theme saved opens again.
    SetCell(kStatusButton, Path("gone.png").c_str());
    dialogs_->FileAnswers = {Q(Path("elsewhere/theme.ini").c_str())};
    w.btnSaveAs->click();
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    QCOMPARE(w.CurrentFile(), Path("elsewhere/theme.ini"));
    dialogs_->Messages.clear();
    dialogs_->FileAnswers = {Q(Path("elsewhere/theme.ini").c_str())};
    w.btnOpen->click();
    QVERIFY2(dialogs_->Messages.empty(), qPrintable(LastMessage()));
    QCOMPARE(Cell(kStatusButton), Q(Path("gone.png").c_str()));
  }

  // An empty file leaks nothing: as an image it opens, saves, opens again and packs with
  // size 0 and no content bytes, its name kept.
  void anEmptyImageFileIsAnImage() {
    const std::string ini =
        InstallTheme("空图", "主题名称=空图\r\n输入栏背景图=bg.png\r\n状态栏按钮图=empty.png\r\n");
    const std::string folder = fs::path(ini).parent_path().string();
    WriteAll(folder + "/empty.png", "");
    TF_SkinForge &w = Start();
    QVERIFY2(dialogs_->Messages.empty(), qPrintable(LastMessage()));
    QCOMPARE(w.CurrentFile(), ini);
    QCOMPARE(Cell(kStatusButton), Q("empty.png"));

    for (const bool oldFormat : {false, true}) {
      const std::string qsk = Path(oldFormat ? "old.qsk" : "current.qsk");
      dialogs_->FileAnswers = {Q(qsk.c_str())};
      (oldFormat ? w.btnExportOld : w.btnExport)->click();
      QCOMPARE(LastMessage(), Q("主题导出成功！"));
      // theme.ini as the export writes it, apart in the format's encoding.
      const std::string expect = Path(oldFormat ? "expect-old" : "expect-current");
      fs::create_directories(expect);
      std::vector<std::string> values = w.Params().Values();
      std::string error;
      QVERIFY(themetool::SaveThemeValues(expect + "/theme.ini", ini, values, !oldFormat, nullptr,
                                         &error));
      QVERIFY(ReaderAccepts(qsk, oldFormat ? "old" : "current", "空图",
                            {{"theme.ini", expect + "/theme.ini"},
                             {"bg.png", folder + "/bg.png"},
                             {"bg.png", folder + "/bg.png"},  // the vertical twin's
                             {"empty.png", folder + "/empty.png"}}));
    }

    // Saved elsewhere, the empty image comes along, and that theme opens again.
    fs::create_directories(Path("elsewhere"));
    const std::string other = Path("elsewhere/theme.ini");
    dialogs_->FileAnswers = {Q(other.c_str())};
    w.btnSaveAs->click();
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    QVERIFY(fs::is_regular_file(Path("elsewhere/empty.png")));
    QCOMPARE(fs::file_size(Path("elsewhere/empty.png")), std::uintmax_t{0});
    dialogs_->Messages.clear();
    w.NewTheme();
    dialogs_->FileAnswers = {Q(other.c_str())};
    w.btnOpen->click();
    QVERIFY2(dialogs_->Messages.empty(), qPrintable(LastMessage()));
    QCOMPARE(w.CurrentFile(), other);
    QCOMPARE(Cell(kStatusButton), Q("empty.png"));
  }
};

QTEST_MAIN(SkinForgeImageRowsTest)
#include "skinforge_image_rows_test.moc"
