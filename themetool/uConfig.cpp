/*
 * Turns theme.ini value texts into the record's integers and back, splits and resolves paths,
 * creates and deletes folders, copies texts into and out of fixed-size UTF-16 and code page 936
 * arrays, and lists installed font families. The helpers keep no state; they work only on their
 * arguments and the record they are given. GridValuesToRecord ties most of them together: it walks
 * TThemeSet row by row, picks a parser by the row's Kind, writes through RecordSlotAt or
 * SetRecordIntAt, then sets the forced flags and recomputes PreviewDerived last, because that
 * value reads them.
 */
#include "themetool/uConfig.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "chardata/uCommonFuns.h"
#include "platform/fonts/font_families.h"

namespace themetool {

// ---- Value texts ------------------------------------------------------------------------

std::string ColorToHexText(int32_t colour) {
  // %.6X pads to at least six digits and the unsigned cast prints all 32 bits, so 0xFF gives
  // "0x0000FF" and -1 gives "0xFFFFFFFF"; 16 bytes hold the longest case and the NUL.
  char text[16];
  std::snprintf(text, sizeof text, "0x%.6X", static_cast<unsigned>(colour));
  return text;
}

namespace {

// An empty text counts as ASCII; any byte at or above 0x80 makes the whole text non-ASCII.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only a..z change and every other byte passes through, so this is used only once both texts are
// known to be ASCII.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  // Identical bytes return before any scan or conversion.
  if (a == b) return true;
  // Letters of either kind keep to their kind: an ASCII text only ever equals an ASCII
  // one (a byte that is no valid UTF-8 reads as U+FFFD), so most comparisons need no
  // conversion.
  const bool asciiA = IsAscii(a);
  const bool asciiB = IsAscii(b);
  if (asciiA != asciiB) return false;
  if (asciiA) {
    // Lengths are compared first because three-iterator std::equal reads b only as far as a's
    // length.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return AsciiUpper(x) == AsciiUpper(y);
           });
  }
  // Non-ASCII texts are converted to UTF-16, and the chardata comparison reports equal as 0.
  return chardata::CompareIgnoringCase(chardata::Utf8ToText(a), chardata::Utf8ToText(b)) == 0;
}

// Case is ignored through SameText; an empty or unknown word keeps def, so TextToDrawMode("", 1)
// is 1.
int32_t TextToDrawMode(std::string_view text, int32_t def) {
  if (SameText(text, kDrawModeTile)) return 0;
  if (SameText(text, kDrawModeStretch)) return 1;
  return def;
}

int32_t TextToYesNo(std::string_view text, int32_t def) {
  if (text.empty()) return def;
  // Only an empty text keeps def; any other non-empty word gives 0, not def.
  return SameText(text, kYes) ? 1 : 0;
}

int32_t SwapRGB(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // Example: 0x112233 becomes 0x332211, and 0xAB112233 also becomes 0x332211 because the top byte
  // is dropped.
  return static_cast<int32_t>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

namespace {

// -1 marks a character that is not a hexadecimal digit, so the caller falls back to its default.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Examples: "-$10" gives -16, "0xFFFFFFFF" gives -1, "-2147483648" is accepted, and "2147483648"
// or " 12 " give def.
int32_t StrToIntDef(std::string_view text, int32_t def) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is read before any prefix, so "-0x10" parses but "0x-10" gives def.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // A "$" or a lone "x" is a one-character prefix and "0x" a two-character one; a lone "0" stays
  // decimal zero because nothing follows it.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Text that is only blanks, a sign or a prefix, such as "$" or "-", has no digits and gives def.
  if (i >= text.size()) return def;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return def;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // The check runs after every digit, so the 64-bit value never exceeds 0xFFFFFFFF * 16 + 15 and
    // cannot overflow.
    if (value > 0xFFFFFFFFull) return def;
  }
  if (hex) {
    // Hexadecimal spells the 32 bits; the sign negates them.
    const uint32_t bits = static_cast<uint32_t>(value);
    // Unsigned negation wraps modulo 2^32, so "-$1" gives 0xFFFFFFFF, which is -1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) {
    // The magnitude 0x80000000 is allowed here because -2147483648 fits in 32 bits while
    // +2147483648 does not.
    if (value > 0x80000000ull) return def;
    return static_cast<int32_t>(-static_cast<int64_t>(value));
  }
  if (value > 0x7FFFFFFFull) return def;
  return static_cast<int32_t>(value);
}

int32_t TextToColor(std::string_view text, int32_t def) {
  // The default is swapped as well, so text "255" and an unparsable text with def 0x0000FF both
  // give 0xFF0000.
  return SwapRGB(StrToIntDef(text, def));
}

// ---- Paths ----------------------------------------------------------------------------

std::string ExtractFileName(std::string_view path) {
  // Both separators count, so "dir\sub/c.png" gives "c.png", and a trailing separator gives "".
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  // "/x" also gives "", because the slash at index 0 is dropped along with everything after it.
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool IsBareFileName(std::string_view path) {
  // A path with a separator differs from its own last part, so only a name without '/' or '\' is
  // bare.
  return SameText(path, ExtractFileName(path));
}

std::string GetTempThemeFolder() {
  const char *env = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; trailing slashes are trimmed, but a lone "/" is
  // kept.
  std::string base = env && *env ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::error_code ec;
  // A failure here is ignored; mkdtemp below then fails and the empty result reports it.
  std::filesystem::create_directories(base, ec);
  std::string pattern = base + "/mvktheme.XXXXXX";
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string GetThemeRoot() {
  // No separator is inserted, so the result is the common folder text followed directly by
  // "morvik6/theme/".
  return chardata::GetCommonDataFolder() + "morvik6/theme/";
}

namespace {

// Removes the entry `name` of the open folder parentFd, and everything inside it when it
// is a folder. Links are removed, never followed; O_NOFOLLOW makes a folder swapped for a
// link between the check and the open fail instead of being entered.
bool RemoveEntry(int parentFd, const char *name) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes the link itself, so a link to a folder is not S_ISDIR and is
  // unlinked below.
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success fdopendir takes over fd, and closedir closes it; only when it fails must fd be
  // closed here.
  DIR *dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent *entry = ::readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    // The call comes before "&& ok" so an earlier failure never skips it: every child is tried,
    // and any failure is remembered. Children are reached through the open folder's descriptor,
    // never through path text.
    ok = RemoveEntry(::dirfd(dir), entry->d_name) && ok;
  }
  ::closedir(dir);
  // The folder goes last, after its entries; if any child stayed, AT_REMOVEDIR fails and the
  // result is false.
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool DeleteFolder(const std::string &path) {
  std::string target = path;
  while (!target.empty() && target.back() == '/') target.pop_back();
  // Trailing slashes are stripped so "a/b/" names entry b of a; a path made only of slashes
  // becomes empty and is refused.
  if (target.empty()) return false;
  const std::size_t slash = target.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A final "." or ".." is refused outright, so a path such as "a/.." deletes nothing.
  if (name == "." || name == "..") return false;
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  const bool ok = RemoveEntry(parentFd, name.c_str());
  ::close(parentFd);
  return ok;
}

// ---- Fixed-size character arrays ------------------------------------------------------

std::u16string FixedToString(const char16_t *units, int high) {
  // A null array or a negative high gives an empty text.
  if (units == nullptr || high < 0) return {};
  std::size_t n = 0;
  // high is the last index, so at most high + 1 units are scanned; an array with no NUL gives all
  // of them.
  const std::size_t capacity = static_cast<std::size_t>(high) + 1;
  while (n < capacity && units[n] != 0) ++n;
  while (n > 0 && units[n - 1] <= 32) --n;
  return std::u16string(units, n);
}

void StringToFixed(std::u16string_view text, char16_t *units, int high) {
  if (units == nullptr || high < 0) return;
  const std::size_t capacity = static_cast<std::size_t>(high) + 1;
  // Zeroing first leaves every unit after the text as zero, which NormalizeRecord relies on.
  std::memset(units, 0, capacity * sizeof(char16_t));
  std::memcpy(units, text.data(), std::min(text.size(), capacity) * sizeof(char16_t));
}

void StringToFixedAnsi(std::u16string_view text, char *bytes, int high) {
  if (bytes == nullptr || high < 0) return;
  // The text is converted first, so the cut counts bytes of code page 936, not characters.
  const std::string ansi = chardata::TextToCp936(std::u16string(text));
  const std::size_t capacity = static_cast<std::size_t>(high) + 1;
  std::memset(bytes, 0, capacity);
  std::memcpy(bytes, ansi.data(), std::min(ansi.size(), capacity));
}

std::string SlotToString(const char16_t *slot) {
  // kSlotUnits - 1 is a slot's highest index, the "high" convention of FixedToString.
  return chardata::TextToUtf8(FixedToString(slot, kSlotUnits - 1));
}

void StringToSlot(std::string_view text, char16_t *slot) {
  StringToFixed(chardata::Utf8ToText(text), slot, kSlotUnits - 1);
}

// ---- Fonts ----------------------------------------------------------------------------

std::vector<std::string> GetFontFamilies() {
  std::vector<std::u16string> names;
  for (const std::string &family : platform::ScalableFontFamilies()) {
    // Empty names and names starting with '@' are dropped before sorting.
    if (family.empty() || family.front() == '@') continue;
    names.push_back(chardata::Utf8ToText(family));
  }
  std::sort(names.begin(), names.end(), [](const std::u16string &a, const std::u16string &b) {
    const int c = chardata::CompareIgnoringCase(a, b);
    // Case-insensitive order comes first and exact order breaks ties, so "Arial" sorts just before
    // "arial".
    return c != 0 ? c < 0 : a < b;
  });
  // std::unique keeps the first entry of each case-insensitive run, and the tie-break makes that
  // "Arial" rather than "arial".
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::u16string &a, const std::u16string &b) {
                            return chardata::CompareIgnoringCase(a, b) == 0;
                          }),
              names.end());
  std::vector<std::string> list;
  list.reserve(names.size());
  for (const std::u16string &name : names) list.push_back(chardata::TextToUtf8(name));
  return list;
}

// ---- The editor's apply step ------------------------------------------------------------

std::string ResolveGridImage(const std::string &currentFile, const std::string &value) {
  // An empty value stays empty: the slot then means "no image" rather than a folder.
  if (currentFile.empty() || value.empty() || !IsBareFileName(value)) return value;
  // Example: "/home/u/t/theme.ini" with "bg.png" gives "/home/u/t/bg.png".
  return ExtractFileDir(currentFile) + "/" + value;
}

void UpdatePreviewDerived(TIMConfigRecord &record) {
  // Example: ForcedA 0 with ForcedB 1 gives 1; when both are 1 it gives 0.
  record.PreviewDerived = record.ForcedA != 1 && record.ForcedB == 1 ? 1 : 0;
}

void GridValuesToRecord(const std::vector<std::string> &values, const std::string &currentFile,
                        TIMConfigRecord &record) {
  // A static empty string lets rows beyond the end of values bind the reference without a
  // temporary.
  static const std::string kEmpty;
  for (int row = 0; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    // Rows with no record field, such as headings, write nothing.
    if (item.Field == rfNone) continue;
    const std::string &value = static_cast<std::size_t>(row) < values.size()
                                   ? values[static_cast<std::size_t>(row)]
                                   : kEmpty;
    switch (item.Kind) {
      case tkText:
      case tkChineseFont:
      case tkEnglishFont:
        StringToSlot(value, RecordSlotAt(record, item.Offset));
        break;
      case tkImage:
        // Images are resolved against currentFile before they are stored; text and font rows are
        // stored as written.
        StringToSlot(ResolveGridImage(currentFile, value), RecordSlotAt(record, item.Offset));
        break;
      case tkInteger:
      case tkFontSize:
        // Both integer kinds parse with StrToIntDef, so a blank or bad cell takes the row's
        // Default.
        SetRecordIntAt(record, item.Offset, StrToIntDef(value, item.Default));
        break;
      case tkColor:
        // The stored colour is swapped to 0x00BBGGRR; a bad text stores the swapped Default.
        SetRecordIntAt(record, item.Offset, TextToColor(value, item.Default));
        break;
      case tkDrawMode:
        SetRecordIntAt(record, item.Offset, TextToDrawMode(value, item.Default));
        break;
      case tkYesNo:
        // Only an empty cell takes the row's Default; any other word other than the yes word
        // stores 0.
        SetRecordIntAt(record, item.Offset, TextToYesNo(value, item.Default));
        break;
      case tkHeading:
        break;
    }
  }
  record.ForcedA = 1;
  record.ForcedB = 1;
  record.ExpandEnabled = 1;
  // It is recomputed only after ForcedA and ForcedB are set, because it reads them; with both at 1
  // it always ends at 0.
  UpdatePreviewDerived(record);
}

// ---- The configuration holder ---------------------------------------------------------
// The holder itself is in uConfig_holder.cpp, the one file that calls the module, so that
// programs using the helpers alone need not load it.

void NormalizeRecord(TIMConfigRecord &record) {
  for (int i = 0; i < kRecordSlotCount; ++i) {
    char16_t *slot = RecordSlotAt(record, RecordSlotOffset(i));
    const std::u16string text = FixedToString(slot, kSlotUnits - 1);
    // Reading trims trailing blanks and writing zero-fills, so bytes after the text become zero; a
    // slot full to capacity with no NUL is written back whole.
    StringToFixed(text, slot, kSlotUnits - 1);
  }
}

}  // namespace themetool
