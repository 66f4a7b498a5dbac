/*
 * Produces the fixed-size configuration record the module draws from, either by filling in default
 * values or by reading a file of exactly that size. FillDefaultConfig zeroes the whole record,
 * then writes fields through RecordView at the off:: offsets, so any field it does not name stays
 * zero. LoadRecordFile checks the file type and size before copying anything, so the caller's
 * record changes only on success.
 */
#include "standins/imemodule/default_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "standins/imemodule/ime_record.h"

namespace morvik6ime {

namespace {

// Image paths as the input method keeps them: relative to the common data folder.
constexpr const char *kThemeFolder = "morvik6\\theme\\默认主题\\";

// Stored with backslashes and no leading slash. ResolveImagePath turns such a slot into a path
// under the common data folder.
void SetImage(RecordView &r, std::size_t offset, const char *file) {
  r.SetText(offset, std::string(kThemeFolder) + file);
}

// Writes four consecutive 32-bit fields. LoadStyle reads them as left, right, top, bottom for
// borders, and as centre, left/right edges, top/bottom edges and line for the mode fields.
void SetFour(RecordView &r, std::size_t base, int32_t a, int32_t b, int32_t c, int32_t d) {
  r.SetInt(base, a);
  r.SetInt(base + 4, b);
  r.SetInt(base + 8, c);
  r.SetInt(base + 12, d);
}

// 0xRRGGBB as the record holds colours (0x00BBGGRR).
int32_t Bgr(uint32_t rrggbb) {
  // Swaps the outer bytes, e.g. 0x2060C0 becomes 0xC06020, which FromRecordColor turns back into
  // 0xFF2060C0.
  return static_cast<int32_t>(((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | (rrggbb >> 16));
}

}  // namespace

// The values of the default theme's theme.ini (tools/default_theme), as the input method
// holds them once it has read that theme.
void FillDefaultConfig(unsigned char *record) {
  // Zeroing first means every field not set below reads as zero.
  std::memset(record, 0, kRecordSize);
  RecordView r(record);
  r.SetInt(off::DemoA, 1);
  r.SetInt(off::DemoB, 1);
  r.SetInt(off::ForcedA, 1);
  r.SetInt(off::ForcedB, 1);
  r.SetInt(off::ExpandEnabled, 1);
  r.SetText(off::ThemeName, "默认主题");
  r.SetText(off::ChineseFont, "WenQuanYi Micro Hei");
  r.SetText(off::EnglishFont, "DejaVu Sans");
  r.SetInt(off::FontSize, 16);
  SetImage(r, off::StatusBackImage, "status_bg.png");
  SetImage(r, off::StatusButtonImage, "status_buttons.png");
  SetImage(r, off::InputBackImage, "input_bg.png");
  SetImage(r, off::VertBackImage, "input_vbg.png");
  SetImage(r, off::InputCenterImage, "center_line.png");
  SetImage(r, off::VertCenterImage, "vcenter_line.png");

  // -1 makes PaintStatusBar centre the buttons vertically instead of using a fixed top.
  r.SetInt(off::StatusButtonTop, -1);
  r.SetInt(off::StatusBackLeft, 10);
  r.SetInt(off::StatusBackRight, 6);
  r.SetInt(off::StatusCenterMode, 1);
  r.SetInt(off::StatusLeftBlank, 14);
  r.SetInt(off::StatusRightBlank, 8);
  r.SetInt(off::StatusMinWidth, 0);

  r.SetInt(off::PinyinColor, Bgr(0x2060C0));
  r.SetInt(off::DigitColor, Bgr(0x8A8A8A));
  r.SetInt(off::CandColor, Bgr(0x202020));
  r.SetInt(off::ActiveCandColor, Bgr(0xD03030));
  r.SetInt(off::SmartCandColor, Bgr(0x208040));
  r.SetInt(off::CursorColor, Bgr(0x2060C0));
  r.SetInt(off::RemainColor, Bgr(0x909090));
  r.SetInt(off::HintBackColor, Bgr(0xF4F4F8));
  r.SetInt(off::HintBorderColor, Bgr(0xA0A0A0));

  // Both styles get the same values, so horizontal and vertical windows look alike until a record
  // changes one of them.
  for (const bool vert : {false, true}) {
    r.SetInt(vert ? off::VertMinWidth : off::InputMinWidth, 0);
    r.SetInt(vert ? off::VertMinHeight : off::InputMinHeight, 0);
    r.SetInt(vert ? off::VertAnchorX : off::InputAnchorX, 8);
    r.SetInt(vert ? off::VertAnchorY : off::InputAnchorY, 8);
    SetFour(r, vert ? off::VertBackBorder : off::InputBackBorder, 8, 8, 8, 8);
    SetFour(r, vert ? off::VertTextBorder : off::InputTextBorder, 10, 10, 8, 8);
    r.SetInt(vert ? off::VertCenterHeight : off::InputCenterHeight, 9);
    r.SetInt(vert ? off::VertRemainRight : off::InputRemainRight, 12);
    r.SetInt(vert ? off::VertHintRight : off::InputHintRight, 0);
    r.SetInt(vert ? off::VertCenterLeft : off::InputCenterLeft, 8);
    r.SetInt(vert ? off::VertCenterRight : off::InputCenterRight, 8);
    SetFour(r, vert ? off::VertModes : off::InputModes, 1, 1, 1, 1);
  }
  // With 1, the expanded window uses the vertical style's images and borders.
  r.SetInt(off::TabUsesVertBack, 1);
}

bool LoadRecordFile(const std::string &path, unsigned char *record, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open the configuration record: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // fstat and S_ISREG reject directories, pipes and devices, whose reported size would not say how
  // much can be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return false;
  }
  // Read one byte more than a record, so a longer file shows even if it grew meanwhile.
  std::vector<unsigned char> bytes(kRecordSize + 1);
  std::size_t got = 0;
  // Stops at end of file or once kRecordSize + 1 bytes are in, retrying any read that a signal
  // interrupted.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot read the configuration record: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Both the bytes read and the size from fstat must equal kRecordSize. This catches a file that
  // is shorter, longer, or changed size between the two checks.
  if (got != kRecordSize || static_cast<std::size_t>(st.st_size) != kRecordSize) {
    error = path + ": a configuration record has " + std::to_string(kRecordSize) +
            " bytes, this file has " + std::to_string(st.st_size);
    return false;
  }
  // The record is written only here, after every check has passed.
  std::memcpy(record, bytes.data(), kRecordSize);
  return true;
}

}  // namespace morvik6ime
