/*
 * Collects the shared helpers of the character tables: data-folder paths and file-size checks, a
 * per-code-point class table built once, conversions between UTF-16 text, code-point arrays, UTF-8
 * and code page 936, and sorting, deduplicating, joining and splitting of UTF-16 string arrays.
 * The class table is a single static array built by Classes() and read through CharProperties.
 * UTF-16 is decoded by CodePointAt and encoded by CodePointsToText, so UTF-8 and code page 936
 * text passes through code points on its way to and from UTF-16. The string helpers share the
 * TStringCompare three-way comparators, with CompareOrdinal as the default when none is given.
 */
#include "chardata/uCommonFuns.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/fs/data_folders.h"
#include "platform/text/text_codec.h"
#include "platform/text/utf16_codec.h"

namespace chardata {

// ---- Data folders and file checks ----------------------------------------------------

namespace {

// The folder is taken by value and '/' is appended only when it is missing: an empty folder
// becomes "/", and a folder already ending in '/' comes back unchanged.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// The per-user folder, or its "Low" sibling when that exists.
std::string PerUserFolder() {
  std::string local = platform::UserDataFolder();
  // The "Low" sibling is only looked for when IsVista() holds; otherwise the plain per-user folder
  // is used even if such a sibling exists.
  if (IsVista()) {
    std::string low = local + "Low";
    if (platform::DirectoryExists(low)) return low;
  }
  return local;
}

}  // namespace

std::string GetDataFilePath(const std::string &relativeName, bool common) {
  // Example: relativeName "a/b.dat" with a common folder "/data" yields "/data/a/b.dat"; an empty
  // relativeName yields just the folder with its slash.
  std::string folder = WithSlash(common ? platform::CommonDataFolder() : PerUserFolder());
  return folder + relativeName;
}

std::string GetUserDataFolder() {
  return WithSlash(PerUserFolder());
}

std::string GetCommonDataFolder() {
  return WithSlash(platform::CommonDataFolder());
}

std::string GetFontsFolder(bool upper) {
  std::string folder = platform::FontsFolder();
  if (upper) {
    // Only ASCII a to z change, shifted by the distance from 'a' to 'A'; every other byte,
    // including those of multi-byte UTF-8 sequences in the path, is kept.
    for (char &c : folder) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return folder;
}

bool GetFileSizeInfo(const std::string &fileName, uint32_t &sizeLow, uint32_t &sizeHigh) {
  struct stat st {};
  // An empty name is rejected before stat is called, and a directory counts as no file, so a
  // folder never passes a size check.
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Example: a 5 GiB file of 0x140000000 bytes gives sizeLow 0x40000000 and sizeHigh 1.
  sizeLow = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  sizeHigh = static_cast<uint32_t>(size >> 32);
  return true;
}

bool FileSizeInRange(const std::string &fileName, uint32_t minSize, uint32_t maxSize) {
  uint32_t low = 0, high = 0;
  if (!GetFileSizeInfo(fileName, low, high)) return false;
  // A non-zero high half means 4 GiB or more and fails before the low half is compared, so a file
  // of 0x100000000 + minSize bytes cannot pass on its low half alone.
  return high == 0 && low >= minSize && low <= maxSize;
}

// ---- Code-point classes --------------------------------------------------------------

namespace {

// An inclusive range: both First and Last belong to it.
struct Range32 {
  uint32_t First, Last;
};

// Code points that receive spCJK; every range ends below 0x30000, so each fits the table's index
// range.
constexpr Range32 kCJKRanges[] = {
    {0x3007, 0x3007},   {0x3400, 0x4DB5},   {0x4E00, 0x9FCB},   {0xE815, 0xE864},
    {0xF900, 0xFA2D},   {0xFA30, 0xFA6D},   {0xFA70, 0xFAD9},   {0x20000, 0x2A6D6},
    {0x2A700, 0x2B734}, {0x2B740, 0x2B81D}, {0x2F800, 0x2FA1D},
};

// Code points that receive spCP936; together with kCP936Singles they are the only source of that
// bit. Because the loops OR bits in, a code point can hold both spCJK and spCP936.
constexpr Range32 kCP936Ranges[] = {
    {0x0000, 0x007F}, {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9},
    {0x0410, 0x044F}, {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2460, 0x2469}, {0x2474, 0x249B},
    {0x2500, 0x254B}, {0x3007, 0x3007}, {0x3041, 0x3093}, {0x30A1, 0x30F6}, {0x3105, 0x3129},
    {0x3220, 0x3229}, {0x4E00, 0x9FA5}, {0xE815, 0xE864}, {0xF900, 0xFA2D}, {0xFE33, 0xFE44},
    {0xFF01, 0xFF5E},
};

// Symbols of code page 936 outside the ranges above.
constexpr uint16_t kCP936Singles[] = {
    0x00A4, 0x00A7, 0x00A8, 0x00B0, 0x00B1, 0x00B7, 0x00D7, 0x00E0, 0x00E1, 0x00E8, 0x00E9, 0x00EA,
    0x00EC, 0x00ED, 0x00F2, 0x00F3, 0x00F7, 0x00F9, 0x00FA, 0x00FC, 0x0101, 0x0113, 0x011B, 0x012B,
    0x0144, 0x0148, 0x014D, 0x016B, 0x01CE, 0x01D0, 0x01D2, 0x01D4, 0x01D6, 0x01D8, 0x01DA, 0x01DC,
    0x0251, 0x0261, 0x02C7, 0x02C9, 0x0401, 0x0451, 0x2014, 0x2016, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2026, 0x2030, 0x2032, 0x2033, 0x203B, 0x2103, 0x2116, 0x2190, 0x2191, 0x2192, 0x2193, 0x2208,
    0x220F, 0x2211, 0x221A, 0x221D, 0x221E, 0x2220, 0x2225, 0x2227, 0x2228, 0x2229, 0x222A, 0x222B,
    0x222E, 0x2234, 0x2235, 0x2236, 0x2237, 0x223D, 0x2248, 0x224C, 0x2260, 0x2261, 0x2264, 0x2265,
    0x226E, 0x226F, 0x2299, 0x22A5, 0x2312, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466,
    0x2467, 0x2468, 0x2469, 0x25A0, 0x25A1, 0x25B2, 0x25B3, 0x25C6, 0x25C7, 0x25CB, 0x25CE, 0x25CF,
    0x2605, 0x2606, 0x2640, 0x2642, 0x3000, 0x3001, 0x3002, 0x3003, 0x3005, 0x3008, 0x3009, 0x300A,
    0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011, 0x3013, 0x3014, 0x3015, 0x3016, 0x3017,
    0xE7C7, 0xE7C8, 0xFE31, 0xFFE0, 0xFFE1, 0xFFE3, 0xFFE5,
};

using ClassTable = std::array<TSetProperties_UC, 0x30000>;

// The table is built on the first call inside a function-local static, whose initialization C++
// runs once even with concurrent callers. It is heap-allocated and never freed, so returned
// references stay valid until exit. Only spCJK and spCP936 are ever set; the other TSetProperty_UC
// bits stay zero in every entry.
const ClassTable &Classes() {
  static const ClassTable *table = [] {
    // ClassTable{} value-initializes all 0x30000 entries to the empty set before the ranges are
    // OR'ed in.
    auto *t = new ClassTable{};
    for (const Range32 &r : kCJKRanges) {
      for (uint32_t cp = r.First; cp <= r.Last; ++cp) (*t)[cp] |= spCJK;
    }
    for (const Range32 &r : kCP936Ranges) {
      for (uint32_t cp = r.First; cp <= r.Last; ++cp) (*t)[cp] |= spCP936;
    }
    for (uint16_t cp : kCP936Singles) (*t)[cp] |= spCP936;
    return t;
  }();
  return *table;
}

// Built at start-up like the original program did, so the first lookup costs nothing.
const bool kClassTableBuilt = (Classes(), true);

}  // namespace

// Only forces the table to exist; calling it again, or after a lookup, does no further work.
void BuildCharPropertyTable() {
  (void)Classes();
}

TSetProperties_UC CharProperties(uint32_t codePoint) {
  // Code points at or above 0x30000 lie outside the table and get the empty set instead of an
  // index past it; for example, U+30000 yields 0.
  return codePoint < 0x30000 ? Classes()[codePoint] : 0;
}

bool HasCJKProperty(uint32_t codePoint) {
  return (CharProperties(codePoint) & spCJK) != 0;
}

// ---- Code points in UTF-16 text ------------------------------------------------------

bool CodePointAt(const std::u16string &text, size_t index, uint32_t &codePoint) {
  // index is 1-based: index 1 reads text[0], while index 0 and text.size() + 1 both fail.
  if (index < 1 || index > text.size()) return false;
  const char16_t unit = text[index - 1];
  // A low surrogate cannot start a code point, so landing on one fails rather than returning half
  // of a pair.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate in the last unit has no partner to read.
    if (index == text.size()) return false;
    const char16_t low = text[index];
    if (low < 0xDC00 || low > 0xDFFF) return false;
    // Example: units D83D DE00 give ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600.
    codePoint = (((static_cast<uint32_t>(unit) & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
    return true;
  }
  codePoint = unit;
  return true;
}

std::vector<uint32_t> TextToCodePoints(const std::u16string &text) {
  std::vector<uint32_t> out;
  size_t index = 1;
  uint32_t cp = 0;
  // The loop ends at the first position CodePointAt rejects, so a lone surrogate in the middle
  // truncates the result there, and an empty text gives an empty vector.
  while (CodePointAt(text, index, cp)) {
    out.push_back(cp);
    // A value above 0xFFFF came from a surrogate pair, so two units are stepped over.
    index += cp > 0xFFFF ? 2 : 1;
  }
  return out;
}

std::u16string CodePointsToText(const std::vector<uint32_t> &codePoints, size_t start,
                                size_t count) {
  std::u16string out;
  if (start >= codePoints.size()) return out;
  size_t end = codePoints.size();
  // count 0 means the rest, and a count at least as large as what remains also stops at the end.
  // Example: with 10 code points, start 7 and count 5 convert indices 7 to 9.
  if (count != 0 && count < end - start) end = start + count;
  for (size_t i = start; i < end; ++i) {
    const uint32_t cp = codePoints[i];
    // Values past U+10FFFF and surrogate values are dropped without notice, so the text may hold
    // fewer code points than were asked for.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    if (cp > 0xFFFF) {
      const uint32_t v = cp - 0x10000;
      // Example: 0x1F600 gives v = 0xF600, a high unit 0xD800 | 0x3D = 0xD83D and a low unit
      // 0xDC00 | 0x200 = 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 | (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

int IndexOfCodePoint(const std::vector<uint32_t> &codePoints, uint32_t value, int start) {
  // The negative check runs before the cast, so -1 never turns into a huge size_t.
  if (start < 0 || static_cast<size_t>(start) >= codePoints.size()) return -1;
  for (size_t i = static_cast<size_t>(start); i < codePoints.size(); ++i) {
    if (codePoints[i] == value) return static_cast<int>(i);
  }
  return -1;
}

// ---- Text encodings ------------------------------------------------------------------

std::u32string Utf8ToCodePoints(std::string_view utf8) {
  std::u32string cps;
  cps.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    // The length comes from the lead byte's high bits; a continuation byte (10xxxxxx) or a byte F8
    // to FF in lead position gets length 0 and is invalid.
    size_t len = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    // A sequence cut off by the end of the input is invalid as a whole.
    bool ok = len != 0 && i + len <= utf8.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const uint8_t b = static_cast<uint8_t>(utf8[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMinForLength rejects overlong forms: C0 80 decodes to 0, but a two-byte form must reach at
    // least 0x80. With len 0 the lookup at index 0 stays in bounds, and ok is already false.
    ok = ok && cp >= kMinForLength[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    cps.push_back(ok ? cp : 0xFFFD);
    // On error only one byte is consumed, so each bad byte becomes its own U+FFFD and decoding
    // resumes at the next byte; E2 82 41 gives U+FFFD, U+FFFD, 'A'.
    i += ok ? len : 1;
  }
  return cps;
}

std::u16string Utf8ToText(std::string_view utf8) {
  const std::u32string cps = Utf8ToCodePoints(utf8);
  // The u32string is copied into a vector because that is what CodePointsToText takes; start 0
  // with count 0 converts everything.
  return CodePointsToText(std::vector<uint32_t>(cps.begin(), cps.end()), 0, 0);
}

void AppendUtf8(std::string &out, uint32_t cp) {
  platform::AppendUtf8(out, cp);
}

std::string CodePointsToUtf8(std::u32string_view codePoints) {
  std::string out;
  // Three bytes per code point is only a reservation; four-byte sequences grow the string beyond
  // it.
  out.reserve(codePoints.size() * 3);
  for (char32_t cp : codePoints) AppendUtf8(out, cp);
  return out;
}

std::string TextToUtf8(const std::u16string &text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // CodePointAt counts from 1, hence i + 1. A rejected position, a lone surrogate, becomes
    // U+FFFD and consumes only that unit.
    if (!CodePointAt(text, i + 1, cp)) cp = 0xFFFD;
    // A pair used two units, so the low surrogate is skipped here.
    if (cp > 0xFFFF) ++i;
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Cp936ToText(std::string_view cp936) {
  // Two steps: the platform converts code page 936 to UTF-8, then Utf8ToText builds the UTF-16
  // text.
  return Utf8ToText(platform::Cp936ToUtf8(cp936));
}

std::string TextToCp936(const std::u16string &text) {
  // The reverse route: lone surrogates already become U+FFFD in TextToUtf8 before the platform
  // converts to code page 936.
  return platform::Utf8ToCp936(TextToUtf8(text));
}

// ---- String helpers ------------------------------------------------------------------

int CompareOrdinal(const std::u16string &a, const std::u16string &b) {
  // std::u16string::compare orders by char16_t value, so surrogate units sort by unit value, not
  // by code point.
  return a.compare(b);
}

// Locale-independent: ASCII, Latin-1, Greek, Cyrillic and full-width Latin letters, the
// letters that occur in the program's data. Other units are kept.
std::u16string UpperCase16(const std::u16string &text) {
  std::u16string out(text);
  for (char16_t &c : out) {
    // Most lower-case letters here sit 0x20 above their upper case. U+00F7 (the division sign) and
    // U+03C2 (final sigma) are skipped, and U+00FF lies past 0xFE, so it is kept.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x450 && c <= 0x45F) {
      // Cyrillic U+0450..U+045F sit 0x50 above U+0400..U+040F.
      c = static_cast<char16_t>(c - 0x50);
    } else if (c >= 0xFF41 && c <= 0xFF5A) {
      // Example: U+FF41, full-width a, maps to U+FF21.
      c = static_cast<char16_t>(c - 0xFF41 + 0xFF21);
    }
  }
  return out;
}

int CompareIgnoringCase(const std::u16string &a, const std::u16string &b) {
  // Both strings are upper-cased in full before one ordinal compare, so "abc" and "ABC" compare
  // equal.
  return UpperCase16(a).compare(UpperCase16(b));
}

std::u16string JoinStrings(const TDynamicStringArray &items, int count, char16_t separator) {
  std::u16string out;
  // A negative count acts as 0 and gives an empty string, while a count past the end is capped at
  // items.size(). The separator goes only between items: "a" and "b" with ',' give "a,b".
  const size_t n = std::min(items.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(separator);
    out += items[i];
  }
  return out;
}

int StringListToArray(const std::vector<std::u16string> &list, TDynamicStringArray &items,
                      bool upper) {
  // items is cleared first, so the returned count always equals list.size().
  items.clear();
  items.reserve(list.size());
  for (const auto &line : list) items.push_back(upper ? UpperCase16(line) : line);
  return static_cast<int>(items.size());
}

void QuickSortStrings(TDynamicStringArray &items, int low, int high, TStringCompare compare) {
  // The checks allow a one-item range (low == high) and reject any range reaching past the end.
  // std::sort then covers items[low..high] inclusive, hence high + 1, and equal items may change
  // their order.
  if (low < 0 || high < 0 || high < low || static_cast<size_t>(high) >= items.size()) return;
  if (compare == nullptr) compare = CompareOrdinal;
  std::sort(
      items.begin() + low, items.begin() + high + 1,
      [compare](const std::u16string &a, const std::u16string &b) { return compare(a, b) < 0; });
}

int SortUniqueStrings(TDynamicStringArray &items, int count, TStringCompare compare, int *removed) {
  if (removed != nullptr) *removed = 0;
  // A count above items.size() is capped, and a count of 1 or less comes back as it is, with
  // removed left at 0.
  count = std::min(count, static_cast<int>(items.size()));
  if (count <= 1) return count;
  if (compare == nullptr) compare = CompareOrdinal;
  QuickSortStrings(items, 0, count - 1, compare);
  // Keep an item unless it equals the one after it: of a run, the last one stays.
  std::vector<std::u16string> kept;
  kept.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Example: sorted a, a, b keeps a and b, with dropped 1; with CompareIgnoringCase, of "a" and
    // "A" the one sorted later stays.
    if (i + 1 < count && compare(items[i], items[i + 1]) == 0) continue;
    kept.push_back(std::move(items[i]));
  }
  const int dropped = count - static_cast<int>(kept.size());
  // Only the first count slots are replaced by the kept items; items past count stay behind them
  // unchanged, so the array shrinks by dropped.
  items.erase(items.begin(), items.begin() + count);
  items.insert(items.begin(), std::make_move_iterator(kept.begin()),
               std::make_move_iterator(kept.end()));
  if (removed != nullptr) *removed = dropped;
  return static_cast<int>(kept.size());
}

void DedupeStringList(std::vector<std::u16string> &list, bool caseSensitive) {
  TStringCompare compare = caseSensitive ? CompareOrdinal : CompareIgnoringCase;
  // stable_sort keeps equal lines in their input order, so of a run the line first in the input
  // sorts first.
  std::stable_sort(list.begin(), list.end(),
                   [compare](const auto &a, const auto &b) { return compare(a, b) < 0; });
  // Walking backwards keeps the indices still to be visited valid after each erase, and the later
  // line of each equal pair is removed, so the earliest line of a run survives. The condition i--
  // > 1 stops before index 0 and skips the loop for an empty list.
  for (size_t i = list.size(); i-- > 1;) {
    if (compare(list[i], list[i - 1]) == 0) list.erase(list.begin() + static_cast<long>(i));
  }
}

int SplitString(const std::u16string &text, TDynamicStringArray &items,
                const std::u16string &delimiters) {
  items.clear();
  // An empty delimiter set returns 0 fields even for non-empty text, rather than one whole field.
  if (text.empty() || delimiters.empty()) return 0;
  std::u16string field;
  for (char16_t c : text) {
    if (delimiters.find(c) != std::u16string::npos) {
      // Runs of delimiters, and leading or trailing ones, produce no empty fields: ",a,,b," split
      // at ',' gives "a" and "b".
      if (!field.empty()) items.push_back(std::move(field));
      // clear() after the move puts the moved-from string into a known empty state before it is
      // reused.
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) items.push_back(std::move(field));
  return static_cast<int>(items.size());
}

}  // namespace chardata
