// Common ground of the character tables: the abstract table base, the per-code-point
// attribute flags, and the integrity helpers (date stamp, checksum, byte scrambler) of
// the pinyin table file.
//
// Threading: everything here belongs to the one user-interface thread (or, in tools and
// tests, to the thread that loads tables). The attribute table is process-wide and not
// guarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace chardata {

// All tables cover U+0000..U+2FFFF: the Basic Multilingual Plane and planes 1 and 2.
inline constexpr uint32_t kCodePointCount = 0x30000;
inline constexpr uint32_t kMaxTableCodePoint = kCodePointCount - 1;
// Bytes of a packed attribute bitmap (8 code points a byte).
inline constexpr size_t kAttributeBitmapBytes = kCodePointCount / 8;

// Meaning of the attribute bits that the tables fill.
enum TCharAttributeBit : unsigned {
  caPinyinListed = 0,  // listed in the pinyin table file's bitmap
  caHasStrokes = 1,    // has stroke data flagged in the stroke file
  caSimplified = 2,    // simplified form of a simplified/traditional pair
  caTraditional = 3,   // traditional form of a pair
  caNeitherForm = 4,   // CJK character that is neither simplified nor traditional
};

// Raised by checked operations: an overflow or an index outside a table. Loaders turn it
// into a failed load.
class ECharDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ERangeError : public ECharDataError {
 public:
  using ECharDataError::ECharDataError;
};
class EOverflowError : public ECharDataError {
 public:
  using ECharDataError::ECharDataError;
};

// Abstract base of the four character tables. File names are UTF-8 paths.
// A table that can be edited (the pinyin table) declares its own AddItem, DeleteItem and
// FindItem, since their arguments differ; the read-only tables have none.
class TObject_CC {
 public:
  // Stores both arguments; nothing is read.
  explicit TObject_CC(std::string fileName = {}, bool scrambled = false);
  virtual ~TObject_CC();
  TObject_CC(const TObject_CC &) = delete;
  TObject_CC &operator=(const TObject_CC &) = delete;

  virtual bool LoadFromFile(const std::string &fileName, bool scrambled) = 0;
  // fileName may be empty: see ResolveLoad for where the table is then looked for.
  virtual bool Load(const std::string &fileName, bool scrambled) = 0;
  virtual int SaveToFile(const std::string &fileName, bool scrambled) = 0;

  const std::string &FileName() const { return FileName_; }
  bool Scrambled() const { return Scrambled_; }
  // Why the last LoadFromFile returned false ("327680 bytes, where a pinyin table has ...");
  // empty after one that succeeded.
  const std::string &LoadError() const { return LoadError_; }

 protected:
  // The shared load pattern. Picks the file and the scrambled flag:
  //  1. a non-empty fileName argument, with the scrambled argument;
  //  2. else the object's own FileName field, with its Scrambled field;
  //  3. else GetDataFilePath(relativeName, per-user), or when no file exists there
  //     GetDataFilePath(relativeName, common), with the scrambled argument.
  // relativeName is e.g. "morvik6/zi/hzbh.dat".
  void ResolveLoad(const std::string &fileName, bool scrambled, const std::string &relativeName,
                   std::string &path, bool &pathScrambled) const;
  // ResolveLoad, then LoadFromFile(path, scrambled); returns its result. A file that was
  // not found, does not load or raises an error while loading is reported (uLoadProblems);
  // the error then passes on.
  bool LoadByPattern(const std::string &fileName, bool scrambled, const std::string &relativeName);

  std::string FileName_;
  bool Scrambled_ = false;
  std::string LoadError_;  // set by LoadFromFile
};

// ---- Integrity helpers -------------------------------------------------------------

// In place. Key and rotation positions restart at 0 on every call, so callers scramble
// each file section with one call from the section's first byte.
void ScrambleBytes(uint8_t *buffer, size_t length);
void DescrambleBytes(uint8_t *buffer, size_t length);

// 32-bit checksum: high half the folded sum of little-endian 16-bit words (plus a trailing
// odd byte), low half the folded sum of the bytes. "abc" gives 0x62C40126.
uint32_t DataChecksum(const uint8_t *buffer, size_t length);

// The same checksum over a run of bytes given in consecutive pieces, for data that does not
// sit in one buffer: Add each piece in order, then Value.
class TDataChecksum {
 public:
  void Add(const uint8_t *buffer, size_t length);
  uint32_t Value() const;

 private:
  uint64_t even_ = 0;  // the bytes at even offsets of the whole run
  uint64_t odd_ = 0;
  size_t length_ = 0;
};

// yyyy*1000000 + mm*10000 + dd*100 + weekday (1 = Monday .. 7 = Sunday).
uint32_t DateStampToday();
// The stamp of a given Gregorian date; throws ERangeError for a date that does not exist
// or a year outside 1..4294.
uint32_t DateStampOf(int year, int month, int day);
struct TDateStampParts {
  unsigned Year, Month, Day, Weekday;
};
// No validation: the fields are cut out of the decimal composite.
TDateStampParts DecodeDateStamp(uint32_t stamp);

// ---- Attribute table (one flag byte per code point U+0000..U+2FFFF) -----------------

// A bit above 7 does nothing; a code point above U+2FFFF throws ERangeError.
void SetCharAttribute(unsigned bit, uint32_t codePoint);
// False for a bit above 7; a code point above U+2FFFF throws ERangeError.
bool HasCharAttribute(unsigned bit, uint32_t codePoint);
// Sets `bit` for every code point whose bit is 1 in the packed bitmap (bit cp%8 of byte
// cp/8). Never clears. False, changing nothing, when bitmap is null or length exceeds
// kAttributeBitmapBytes.
bool LoadAttributeBits(unsigned bit, size_t length, const uint8_t *bitmap);
// Packs `bit` of every code point into `output` (kAttributeBitmapBytes bytes) and returns
// the length up to and including the last byte holding a 1 (1 when there is none).
int PackAttributeBits(unsigned bit, uint8_t *output);
// Resets bit 0 to its default set.
void InitCharAttributes();
// Clears `bit` for every code point. Lets a loader undo the bits of a load that failed
// half-way, and lets tests start from a clean table.
void ClearCharAttribute(unsigned bit);

}  // namespace chardata
