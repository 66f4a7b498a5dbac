// Shared helpers of the character data model: data folders and file checks, code points
// in UTF-16 text, the code-point class table, and string-array helpers.
//
// Threading: the class table is built once (thread-safe, on first use or by
// BuildCharPropertyTable) and only read afterwards, so any thread may query it. The
// other helpers keep no state; the folder helpers read the environment when called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chardata/uVistaFuns.h"

namespace chardata {

// ---- Data folders and file checks ----------------------------------------------------

// The application-data folder (per-user or common) with a trailing '/', followed by
// relativeName when it is not empty, e.g. GetDataFilePath("morvik6/zi/hzbs.dat", true).
// For the per-user folder, the sibling whose name is the folder's name followed by "Low"
// is used instead when it exists.
std::string GetDataFilePath(const std::string &relativeName, bool common);
// The per-user data folder with a trailing '/': the "Low" sibling when it exists, else
// the per-user folder itself.
std::string GetUserDataFolder();
// The common data folder with a trailing '/'.
std::string GetCommonDataFolder();
// The system font folder, no trailing '/'; ASCII upper-cased when upper is true (for
// case-blind comparisons of paths).
std::string GetFontsFolder(bool upper);

// False when no file of that name exists; otherwise the size split into two halves.
bool GetFileSizeInfo(const std::string &fileName, uint32_t &sizeLow, uint32_t &sizeHigh);
// The file exists, is below 4 GiB, and minSize <= size <= maxSize.
bool FileSizeInRange(const std::string &fileName, uint32_t minSize, uint32_t maxSize);

// Little-endian fields of the data files; the caller has checked that the bytes are there.
inline uint16_t ReadLE16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLE32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadLE32Signed(const uint8_t *p) {
  return static_cast<int32_t>(ReadLE32(p));
}

// ---- Code-point classes --------------------------------------------------------------

enum TSetProperty_UC : uint8_t {
  spCJK = 1,
  spGB2312 = 2,
  spGBK = 4,
  spCP936 = 8,
  spBIG5 = 16,
};
using TSetProperties_UC = uint8_t;  // a set of TSetProperty_UC bits

// Builds the class table (idempotent; also done on first query).
void BuildCharPropertyTable();
// The class of codePoint; the empty set above U+2FFFF.
TSetProperties_UC CharProperties(uint32_t codePoint);
// spCJK is in the class of codePoint (false above U+2FFFF).
bool HasCJKProperty(uint32_t codePoint);

// ---- Code points in UTF-16 text ------------------------------------------------------

// The code point that starts at UTF-16 unit `index` (1-based). False outside
// 1..text.size(), at a low surrogate, or at a high surrogate not followed by a low one.
bool CodePointAt(const std::u16string &text, size_t index, uint32_t &codePoint);
// Walks the text with CodePointAt; stops at the first position where it fails.
std::vector<uint32_t> TextToCodePoints(const std::u16string &text);
// UTF-16 text of codePoints[start..]; count 0 or past the end means up to the end.
// Code points above U+10FFFF (and lone surrogate values) are skipped.
std::u16string CodePointsToText(const std::vector<uint32_t> &codePoints, size_t start,
                                size_t count);
// Index of the first element equal to value at or after start; -1 when start is
// negative or past the end, or when none matches.
int IndexOfCodePoint(const std::vector<uint32_t> &codePoints, uint32_t value, int start);

// ---- Text encodings ------------------------------------------------------------------

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences and lone surrogates become U+FFFD.
std::u16string Utf8ToText(std::string_view utf8);
std::string TextToUtf8(const std::u16string &text);
// UTF-8 -> code points, each invalid byte becoming U+FFFD (overlong forms, surrogates and
// values past U+10FFFF are invalid).
std::u32string Utf8ToCodePoints(std::string_view utf8);
// Appends the UTF-8 form of one code point (the caller passes a valid one).
void AppendUtf8(std::string &out, uint32_t codePoint);
std::string CodePointsToUtf8(std::u32string_view codePoints);
// Code page 936 bytes of older file formats <-> UTF-16, through the platform's one
// converter: bytes that are not valid code page 936, and characters that it cannot hold,
// become '?'.
std::u16string Cp936ToText(std::string_view cp936);
std::string TextToCp936(const std::u16string &text);

// ---- String helpers ------------------------------------------------------------------

using TDynamicStringArray = std::vector<std::u16string>;
// Three-way comparison: negative, 0 or positive.
using TStringCompare = int (*)(const std::u16string &, const std::u16string &);

// Ordinal, case-sensitive comparison of UTF-16 units.
int CompareOrdinal(const std::u16string &a, const std::u16string &b);
// Ordinal comparison after upper-casing each unit.
int CompareIgnoringCase(const std::u16string &a, const std::u16string &b);
// Upper-cases ASCII, Latin-1, Greek, Cyrillic and full-width Latin letters.
std::u16string UpperCase16(const std::u16string &text);

std::u16string JoinStrings(const TDynamicStringArray &items, int count, char16_t separator);
int StringListToArray(const std::vector<std::u16string> &list, TDynamicStringArray &items,
                      bool upper);
// Sorts items[low..high] in place; nothing when low < 0, high < 0 or high < low, or when
// high lies past the end of items.
void QuickSortStrings(TDynamicStringArray &items, int low, int high,
                      TStringCompare compare = CompareOrdinal);
// For count > 1: sorts items[0..count-1], then removes every item equal to the item after
// it (the last of a run of equal items stays); removed receives the number removed.
// Returns the new count; the removed items are erased from the array.
int SortUniqueStrings(TDynamicStringArray &items, int count,
                      TStringCompare compare = CompareOrdinal, int *removed = nullptr);
// Sorts the list (case-blind unless caseSensitive) and drops lines equal to the one
// before them.
void DedupeStringList(std::vector<std::u16string> &list, bool caseSensitive);
// Splits at every unit found in delimiters; empty fields are dropped.
int SplitString(const std::u16string &text, TDynamicStringArray &items,
                const std::u16string &delimiters);

}  // namespace chardata
