/*
 * Reads theme.ini files into the 80 values of TThemeSet and writes them back. A read loads the
 * whole file (ReadWholeFile, at most kMaxThemeIni bytes), parses it as a ProfileDocument, and
 * ThemeValues places each key of the theme section in its row. A write checks every value before
 * anything is touched, then lets UpdateProfile set each non-heading key in the chosen encoding.
 */
#include "themetool/uThemeIni.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/profile/private_profile.h"
#include "platform/profile/profile_document.h"
#include "themetool/uConfig.h"
#include "themetool/uPubDefs.h"

namespace themetool {

namespace {

// Values are read whole, however long (the editor's in-memory reading of the file).
constexpr size_t kWholeValue = size_t{1} << 20;
// theme.ini files are small; anything this large is not one.
constexpr size_t kMaxThemeIni = size_t{16} << 20;

// Only 'a' to 'z' change; bytes of UTF-8 Chinese are all 0x80 or above and stay as they are.
std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Reads in 64 KiB pieces and retries a read cut short by a signal. Any failure leaves the reason,
// prefixed with the path, in error.
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // The check follows the append, so a file of exactly kMaxThemeIni bytes passes and one byte
    // more fails.
    if (bytes.size() > kMaxThemeIni) {
      error = path + ": too large for a theme.ini";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

bool IsBlank(const std::string &value) {
  // As unsigned bytes, every UTF-8 byte of a non-ASCII character is above ' ' and so not blank;
  // only spaces and control characters are.
  for (unsigned char c : value) {
    if (c > ' ') return false;
  }
  return true;
}

bool ReadThemeValues(const std::string &path, std::vector<std::string> &values,
                     std::string &error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  values = ThemeValues(platform::ProfileDocument::Parse(bytes));
  return true;
}

void FillVerticalTwins(std::vector<std::string> &values) {
  // Resizing makes every row index up to 79 valid, padding with empty values.
  values.resize(kThemeRowCount);
  constexpr size_t kVerticalBack = 10;  // 输入栏竖排背景图
  // This tests empty(), not IsBlank: a vertical background of only spaces counts as set and stops
  // the copying.
  if (!values[kVerticalBack].empty()) return;
  for (const TThemeTwin &twin : ThemeTwins) {
    std::string &vertical = values[static_cast<size_t>(twin.Vertical)];
    if (IsBlank(vertical)) vertical = values[static_cast<size_t>(twin.Horizontal)];
  }
}

bool WriteThemeValues(const std::string &path, const std::vector<std::string> &values, bool unicode,
                      std::string &error) {
  static const std::string kEmpty;
  // Check every value first, so that a refused value leaves the file untouched.
  for (int row = 0; row < kThemeRowCount; ++row) {
    const std::string &value =
        static_cast<size_t>(row) < values.size() ? values[static_cast<size_t>(row)] : kEmpty;
    const std::string why =
        platform::ProfileDocument::CheckNames(kThemeSection, TThemeSet[row].Name, value);
    // Headings are checked too, but a complaint about one is ignored, since headings are never
    // written.
    if (TThemeSet[row].Kind != tkHeading && !why.empty()) {
      error = std::string(TThemeSet[row].Name) + ": " + why;
      return false;
    }
  }
  return platform::UpdateProfile(
      path,
      [&](platform::ProfileDocument &doc) {
        // The encoding is set before any key, so the whole rewritten file uses it.
        doc.SetEncoding(unicode ? platform::ProfileEncoding::kUtf16Le
                                : platform::ProfileEncoding::kCp936);
        for (int row = 0; row < kThemeRowCount; ++row) {
          const TThemeItem &item = TThemeSet[row];
          const std::string &value =
              static_cast<size_t>(row) < values.size() ? values[static_cast<size_t>(row)] : kEmpty;
          if (item.Kind == tkHeading) continue;
          // A blank image row is skipped so that the image already named in the file stays; other
          // blank rows become empty keys.
          if (item.Kind == tkImage && IsBlank(value)) continue;
          doc.Set(kThemeSection, item.Name, IsBlank(value) ? std::string() : value);
        }
      },
      &error);
}

bool ReadThemeDocument(const std::string &path, platform::ProfileDocument &doc,
                       std::string &error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  doc = platform::ProfileDocument::Parse(bytes);
  return true;
}

bool HasThemeSection(const platform::ProfileDocument &doc) {
  for (const std::string &name : doc.SectionNames()) {
    if (SameText(name, kThemeSection)) return true;
  }
  return false;
}

std::vector<std::string> ThemeValues(const platform::ProfileDocument &doc) {
  // The rows by their keys with ASCII letters in upper case: the keys are Chinese words
  // and ASCII, and the profile matches keys ignoring the case of letters, none of which
  // but ASCII ones can equal an ASCII letter.
  static const std::unordered_map<std::string, int> kRows = [] {
    std::unordered_map<std::string, int> rows;
    for (int row = 0; row < kThemeRowCount; ++row)
      rows.emplace(AsciiUpper(TThemeSet[row].Name), row);
    return rows;
  }();
  std::vector<std::string> values(kThemeRowCount);
  std::vector<bool> seen(kThemeRowCount, false);
  for (platform::ProfileEntry &entry : doc.Section(kThemeSection)) {
    const auto row = kRows.find(AsciiUpper(entry.key));
    // The first line of a key counts, as when the key is looked up alone.
    if (row == kRows.end() || seen[static_cast<size_t>(row->second)]) continue;
    seen[static_cast<size_t>(row->second)] = true;
    std::string &value = entry.value;
    // One pair of matching quotes is stripped: 'a.png' gives a.png, while "a.png' or a lone "
    // stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A value of kWholeValue - 1 bytes or more is cut by CutForBuffer to what a buffer of
    // kWholeValue holds in the document's encoding.
    if (value.size() >= kWholeValue - 1) {
      value = platform::CutForBuffer(value, doc.encoding(), kWholeValue);
    }
    values[static_cast<size_t>(row->second)] = std::move(value);
  }
  return values;
}

std::string ThemeValue(const platform::ProfileDocument &doc, std::string_view key) {
  // The same kWholeValue limit applies as in ThemeValues; an absent key gives "".
  return doc.Find(kThemeSection, key, kWholeValue).value_or(std::string());
}

}  // namespace themetool
