/*
 * Implements the file-choosing load pattern of the table base, a byte scrambler, a 32-bit
 * checksum, decimal date stamps and the process-wide attribute table of one flag byte per code
 * point. Loaders go through LoadByPattern, which resolves a path, calls the derived LoadFromFile
 * and reports failures. The checksum splits the data into bytes at even and odd offsets, summed in
 * AVX2, SSE2 or eight-byte scalar steps. Both halves of the result come from those two sums.
 * Attribute bits are set one at a time, from packed bitmaps, or for bit 0 by InitCharAttributes,
 * and PackAttributeBits packs them back out.
 */
#include "chardata/uClasses_CC.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Defined only on x86-64 with GCC or Clang, which provide the target attribute and
// __builtin_cpu_supports used below; whether the AVX2 path runs is still decided at run time.
#define MORVIK_CHECKSUM_AVX2 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "platform/fs/data_folders.h"

namespace chardata {

// ---- TObject_CC ----------------------------------------------------------------------

TObject_CC::TObject_CC(std::string fileName, bool scrambled)
    : FileName_(std::move(fileName)), Scrambled_(scrambled) {}

TObject_CC::~TObject_CC() = default;

// Only the third case touches the file system. The per-user path wins when a regular file exists
// there; otherwise the common path is returned whether or not it exists, leaving the verdict to
// LoadFromFile. The first two cases return the name unchecked.
void TObject_CC::ResolveLoad(const std::string &fileName, bool scrambled,
                             const std::string &relativeName, std::string &path,
                             bool &pathScrambled) const {
  if (!fileName.empty()) {
    path = fileName;
    pathScrambled = scrambled;
    return;
  }
  if (!FileName_.empty()) {
    path = FileName_;
    pathScrambled = Scrambled_;
    return;
  }
  path = GetDataFilePath(relativeName, false);
  if (!platform::RegularFileExists(path)) path = GetDataFilePath(relativeName, true);
  pathScrambled = scrambled;
}

bool TObject_CC::LoadByPattern(const std::string &fileName, bool scrambled,
                               const std::string &relativeName) {
  std::string path;
  bool pathScrambled = false;
  // Taken before ResolveLoad so that the not-found report below is given only when the path came
  // from the data-folder search, never for a name the caller or the object supplied.
  const bool searched = fileName.empty() && FileName_.empty();
  ResolveLoad(fileName, scrambled, relativeName, path, pathScrambled);
  bool loaded = false;
  try {
    loaded = LoadFromFile(path, pathScrambled);
  } catch (const std::exception &error) {
    ReportFileDoesNotLoad(path, error.what());
    throw;
  }
  if (!loaded) {
    // A searched path with nothing at it, neither file nor folder, counts as missing data; an
    // explicit name, or something that exists, counts as a file that would not load.
    if (searched && !platform::RegularFileExists(path) && !platform::DirectoryExists(path)) {
      ReportDataFileNotFound(relativeName);
    } else {
      ReportFileDoesNotLoad(path, LoadError_.empty() ? "refused by its table" : LoadError_);
    }
  }
  return loaded;
}

// ---- Scrambler -----------------------------------------------------------------------

namespace {

// Fixed constants shared by every program that reads or writes scrambled files.
constexpr std::array<uint8_t, 7> kScrambleKey = {0x5A, 0xC3, 0x17, 0x9E, 0x64, 0xB1, 0x2D};
// A key of 7 bytes and a rotation list of 6 make the combined pattern repeat every 42 bytes.
constexpr std::array<uint8_t, 6> kScrambleRotation = {3, 5, 1, 7, 2, 6};

// Masking n to 0..7 and returning x for 0 keeps the shift 8 - n within the byte; RotateRight(0x81,
// 1) gives 0x40 | 0x80 = 0xC0.
uint8_t RotateRight(uint8_t x, unsigned n) {
  n &= 7;
  return n == 0 ? x : static_cast<uint8_t>((x >> n) | (x << (8 - n)));
}
uint8_t RotateLeft(uint8_t x, unsigned n) {
  n &= 7;
  return n == 0 ? x : static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

}  // namespace

// Each byte is XORed with the key byte for its position, then rotated right; DescrambleBytes
// undoes the two steps in reverse order, so the pair round-trips for any length.
void ScrambleBytes(uint8_t *buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t x = buffer[i] ^ kScrambleKey[i % kScrambleKey.size()];
    buffer[i] = RotateRight(x, kScrambleRotation[i % kScrambleRotation.size()]);
  }
}

void DescrambleBytes(uint8_t *buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t x = RotateLeft(buffer[i], kScrambleRotation[i % kScrambleRotation.size()]);
    buffer[i] = x ^ kScrambleKey[i % kScrambleKey.size()];
  }
}

// ---- Checksum ------------------------------------------------------------------------

namespace {

// The sums run in 64 bits so that files of any real size cannot carry out of the
// accumulator; folding then brings them back to 16 bits.
uint32_t Fold16(uint64_t sum) {
  while (sum >= 0x10000) sum = (sum & 0xFFFF) + (sum >> 16);
  // The loop adds the carries above bit 15 back into the low half until none are left, e.g.
  // 0x12345 becomes 0x2345 + 0x1 = 0x2346, always below 0x10000.
  return static_cast<uint32_t>(sum);
}

#if defined(MORVIK_CHECKSUM_AVX2)
// Thirty-two bytes at a time, for processors with AVX2 (asked when the program runs): adds
// the bytes at even and at odd offsets of the whole 32-byte steps to the sums and returns
// how many bytes it took.
__attribute__((target("avx2"))) size_t SumEvenOddAvx2(const uint8_t *buffer, size_t length,
                                                      uint64_t &even, uint64_t &odd) {
  // ANDing each 16-bit lane with 0x00FF keeps its even-offset byte, and shifting right by 8 keeps
  // the odd one; sad_epu8 against zero adds eight such values into each 64-bit lane.
  const __m256i low8 = _mm256_set1_epi16(0x00FF);
  const __m256i zero = _mm256_setzero_si256();
  __m256i even_sums = zero;
  __m256i odd_sums = zero;
  size_t i = 0;
  for (; length - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buffer + i));
    even_sums = _mm256_add_epi64(even_sums, _mm256_sad_epu8(_mm256_and_si256(v, low8), zero));
    odd_sums = _mm256_add_epi64(odd_sums, _mm256_sad_epu8(_mm256_srli_epi16(v, 8), zero));
  }
  uint64_t lanes64[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes64), even_sums);
  even += lanes64[0] + lanes64[1] + lanes64[2] + lanes64[3];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes64), odd_sums);
  odd += lanes64[0] + lanes64[1] + lanes64[2] + lanes64[3];
  return i;
}

bool HasAvx2() {
  // Asked once, on the first call, then cached for the rest of the run.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Adds the bytes at even and at odd offsets of `buffer` to the two sums.
void SumEvenOdd(const uint8_t *buffer, size_t length, uint64_t &even, uint64_t &odd) {
  // Both sums come from two: the bytes at even offsets and the bytes at odd offsets. The byte
  // sum is their total; each little-endian word is its even byte plus 256 times its odd one.
  // Eight bytes at a time, each kind summed in four 16-bit lanes, emptied before they can
  // overflow (255 * 257 = 65535).
  constexpr uint64_t kLow8 = 0x00FF00FF00FF00FFull;
  constexpr size_t kStepsPerBlock = 257;
  // Adds the four 16-bit lanes of an accumulator; each holds at most 65535.
  auto lanes = [](uint64_t v) {
    return (v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48);
  };
  size_t i = 0;
#if defined(MORVIK_CHECKSUM_AVX2)
  // Steps of 32 bytes keep every byte at the parity of its offset.
  if (HasAvx2()) i = SumEvenOddAvx2(buffer, length, even, odd);
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time: psadbw adds eight bytes at once into a 64-bit lane.
  {
    const __m128i low8 = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    __m128i even_sums = zero;
    __m128i odd_sums = zero;
    // Continues from where the AVX2 loop stopped, so after it at most one 16-byte step is left;
    // the mask-and-shift split is the same as in the AVX2 loop.
    for (; length - i >= 16; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + i));
      even_sums = _mm_add_epi64(even_sums, _mm_sad_epu8(_mm_and_si128(v, low8), zero));
      odd_sums = _mm_add_epi64(odd_sums, _mm_sad_epu8(_mm_srli_epi16(v, 8), zero));
    }
    uint64_t lanes64[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes64), even_sums);
    even += lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes64), odd_sums);
    odd += lanes64[0] + lanes64[1];
  }
#endif
  // On SSE2 builds fewer than 16 bytes reach this loop, so it runs at most once; elsewhere it
  // walks the buffer in blocks of up to 257 eight-byte steps.
  while (length - i >= 8) {
    uint64_t even_lanes = 0;
    uint64_t odd_lanes = 0;
    const size_t steps = std::min((length - i) / 8, kStepsPerBlock);
    for (size_t k = 0; k < steps; ++k, i += 8) {
      uint64_t v;
      std::memcpy(&v, buffer + i, 8);
      // The swap puts the byte at the lowest address into the lowest bits, so kLow8 still picks
      // even offsets.
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      // even_lanes gathers bytes 0, 2, 4 and 6 of each step into its four 16-bit lanes; odd_lanes
      // gathers bytes 1, 3, 5 and 7.
      even_lanes += v & kLow8;
      odd_lanes += (v >> 8) & kLow8;
    }
    even += lanes(even_lanes);
    odd += lanes(odd_lanes);
  }
  // The rest: fewer than eight bytes, starting at an even offset.
  for (; i < length; ++i) ((i % 2 == 0) ? even : odd) += buffer[i];
}

uint32_t ChecksumOf(uint64_t even, uint64_t odd) {
  // even + odd * 256 is the sum of little-endian words and even + odd the byte sum; Fold16 keeps
  // each below 0x10000, so the shift fits. Bytes 01 02 03: even 4, odd 2, result 0x02040006.
  return (Fold16(even + (odd << 8)) << 16) + Fold16(even + odd);
}

}  // namespace

uint32_t DataChecksum(const uint8_t *buffer, size_t length) {
  if (buffer == nullptr || length == 0) return 0;
  uint64_t even = 0;
  uint64_t odd = 0;
  SumEvenOdd(buffer, length, even, odd);
  return ChecksumOf(even, odd);
}

void TDataChecksum::Add(const uint8_t *buffer, size_t length) {
  if (buffer == nullptr || length == 0) return;
  uint64_t even = 0;
  uint64_t odd = 0;
  SumEvenOdd(buffer, length, even, odd);
  // A piece that starts at an odd offset of the whole has its parities the other way round.
  if (length_ % 2 != 0) std::swap(even, odd);
  // Tracing "a" then "bc": at the second piece length_ is 1, so its even 0x62 and odd 0x63 swap,
  // and the totals are even 0xC4 and odd 0x62, the same as "abc" in one buffer.
  even_ += even;
  odd_ += odd;
  length_ += length;
}

uint32_t TDataChecksum::Value() const {
  return ChecksumOf(even_, odd_);
}

// ---- Date stamps ---------------------------------------------------------------------

namespace {

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; DateStampOf tests the month first, and || stops before this call when the
  // month is out of range.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// ISO weekday, 1 = Monday .. 7 = Sunday (Sakamoto's method gives 0 = Sunday).
int IsoWeekday(int y, int m, int d) {
  static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year so that the leap day falls at its
  // end, as kOffsets expects.
  if (m < 3) y -= 1;
  int w = (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
  return w == 0 ? 7 : w;
}

}  // namespace

// The largest possible stamp, 4294 * 1000000 + 123107 = 4294123107, stays below 4294967295.
uint32_t DateStampOf(int year, int month, int day) {
  // 4294 is the last year whose stamp fits in 32 bits.
  if (year < 1 || year > 4294 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    throw ERangeError("date outside the range of a date stamp");
  }
  // Each field has its own decimal digits: two each for month and day, and the last two for the
  // weekday, so they never overlap.
  return static_cast<uint32_t>(year) * 1000000u + static_cast<uint32_t>(month) * 10000u +
         static_cast<uint32_t>(day) * 100u + static_cast<uint32_t>(IsoWeekday(year, month, day));
}

uint32_t DateStampToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct; tm_year counts from 1900 and tm_mon from 0, hence the
  // adjustments.
  if (localtime_r(&now, &local) == nullptr) throw ERangeError("local date unavailable");
  return DateStampOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TDateStampParts DecodeDateStamp(uint32_t stamp) {
  return TDateStampParts{stamp / 1000000u % 10000u, stamp / 10000u % 100u, stamp / 100u % 100u,
                         stamp % 100u};
}

// ---- Attribute table -----------------------------------------------------------------

namespace {

// Zeroed and created on first use: one flag byte for each of the 0x30000 code points, shared by
// every function below.
std::array<uint8_t, kCodePointCount> &AttributeTable() {
  static std::array<uint8_t, kCodePointCount> table{};
  return table;
}

void CheckTableCodePoint(uint32_t codePoint) {
  if (codePoint > kMaxTableCodePoint) throw ERangeError("code point outside the character tables");
}

// Code points and ranges outside the default set of bit 0 (unassigned or unused at the
// time the default was fixed).
constexpr uint16_t kBit0Holes[] = {
    0x038B, 0x038D, 0x03A2, 0x0560, 0x0588, 0x0620, 0x065F, 0x070E, 0x094F, 0x0980, 0x0984, 0x09A9,
    0x09B1, 0x09DE, 0x0A04, 0x0A29, 0x0A31, 0x0A34, 0x0A37, 0x0A3D, 0x0A5D, 0x0A84, 0x0A8E, 0x0A92,
    0x0AA9, 0x0AB1, 0x0AB4, 0x0AC6, 0x0ACA, 0x0AF0, 0x0B04, 0x0B29, 0x0B31, 0x0B34, 0x0B5E, 0x0B84,
    0x0B91, 0x0B9B, 0x0B9D, 0x0BC9, 0x0C04, 0x0C0D, 0x0C11, 0x0C29, 0x0C34, 0x0C45, 0x0C49, 0x0C57,
    0x0C84, 0x0C8D, 0x0C91, 0x0CA9, 0x0CB4, 0x0CC5, 0x0CC9, 0x0CDF, 0x0CF0, 0x0D04, 0x0D0D, 0x0D11,
    0x0D29, 0x0D45, 0x0D49, 0x0D84, 0x0DB2, 0x0DBC, 0x0DD5, 0x0DD7, 0x0E83, 0x0E89, 0x0E98, 0x0EA0,
    0x0EA4, 0x0EA6, 0x0EAC, 0x0EBA, 0x0EC5, 0x0EC7, 0x0F48, 0x0F98, 0x0FBD, 0x0FCD, 0x1249, 0x1257,
    0x1259, 0x1289, 0x12B1, 0x12BF, 0x12C1, 0x12D7, 0x1311, 0x170D, 0x176D, 0x1771, 0x180F, 0x1A5F,
    0x1F58, 0x1F5A, 0x1F5C, 0x1F5E, 0x1FB5, 0x1FC5, 0x1FDC, 0x1FF5, 0x1FFF, 0x208F, 0x26CE, 0x26E2,
    0x2700, 0x2705, 0x2728, 0x274C, 0x274E, 0x27B0, 0x27BF, 0x27CB, 0x2C2F, 0x2C5F, 0x2DA7, 0x2DAF,
    0x2DB7, 0x2DBF, 0x2DC7, 0x2DCF, 0x2DD7, 0x2DDF, 0x2E9A, 0x3040, 0x318F, 0x321F, 0x32FF, 0xA9CE,
    0xFB37, 0xFB3D, 0xFB3F, 0xFB42, 0xFB45, 0xFE53, 0xFE67, 0xFE75, 0xFF00, 0xFFE7,
};

struct Range16 {
  uint16_t First, Last;
};
constexpr Range16 kBit0HoleRanges[] = {
    {0x0378, 0x0379}, {0x037F, 0x0383}, {0x0526, 0x0530}, {0x0557, 0x0558}, {0x058B, 0x0590},
    {0x05C8, 0x05CF}, {0x05EB, 0x05EF}, {0x05F5, 0x05FF}, {0x0604, 0x0605}, {0x061C, 0x061D},
    {0x074B, 0x074C}, {0x07B2, 0x07BF}, {0x07FB, 0x07FF}, {0x082E, 0x082F}, {0x083F, 0x08FF},
    {0x093A, 0x093B}, {0x0956, 0x0957}, {0x0973, 0x0978}, {0x098D, 0x098E}, {0x0991, 0x0992},
    {0x09B3, 0x09B5}, {0x09BA, 0x09BB}, {0x09C5, 0x09C6}, {0x09C9, 0x09CA}, {0x09CF, 0x09D6},
    {0x09D8, 0x09DB}, {0x09E4, 0x09E5}, {0x09FC, 0x0A00}, {0x0A0B, 0x0A0E}, {0x0A11, 0x0A12},
    {0x0A3A, 0x0A3B}, {0x0A43, 0x0A46}, {0x0A49, 0x0A4A}, {0x0A4E, 0x0A50}, {0x0A52, 0x0A58},
    {0x0A5F, 0x0A65}, {0x0A76, 0x0A80}, {0x0ABA, 0x0ABB}, {0x0ACE, 0x0ACF}, {0x0AD1, 0x0ADF},
    {0x0AE4, 0x0AE5}, {0x0AF2, 0x0B00}, {0x0B0D, 0x0B0E}, {0x0B11, 0x0B12}, {0x0B3A, 0x0B3B},
    {0x0B45, 0x0B46}, {0x0B49, 0x0B4A}, {0x0B4E, 0x0B55}, {0x0B58, 0x0B5B}, {0x0B64, 0x0B65},
    {0x0B72, 0x0B81}, {0x0B8B, 0x0B8D}, {0x0B96, 0x0B98}, {0x0BA0, 0x0BA2}, {0x0BA5, 0x0BA7},
    {0x0BAB, 0x0BAD}, {0x0BBA, 0x0BBD}, {0x0BC3, 0x0BC5}, {0x0BCE, 0x0BCF}, {0x0BD1, 0x0BD6},
    {0x0BD8, 0x0BE5}, {0x0BFB, 0x0C00}, {0x0C3A, 0x0C3C}, {0x0C4E, 0x0C54}, {0x0C5A, 0x0C5F},
    {0x0C64, 0x0C65}, {0x0C70, 0x0C77}, {0x0C80, 0x0C81}, {0x0CBA, 0x0CBB}, {0x0CCE, 0x0CD4},
    {0x0CD7, 0x0CDD}, {0x0CE4, 0x0CE5}, {0x0CF3, 0x0D01}, {0x0D3A, 0x0D3C}, {0x0D4E, 0x0D56},
    {0x0D58, 0x0D5F}, {0x0D64, 0x0D65}, {0x0D76, 0x0D78}, {0x0D80, 0x0D81}, {0x0D97, 0x0D99},
    {0x0DBE, 0x0DBF}, {0x0DC7, 0x0DC9}, {0x0DCB, 0x0DCE}, {0x0DE0, 0x0DF1}, {0x0DF5, 0x0E00},
    {0x0E3B, 0x0E3E}, {0x0E5C, 0x0E80}, {0x0E85, 0x0E86}, {0x0E8B, 0x0E8C}, {0x0E8E, 0x0E93},
    {0x0EA8, 0x0EA9}, {0x0EBE, 0x0EBF}, {0x0ECE, 0x0ECF}, {0x0EDA, 0x0EDB}, {0x0EDE, 0x0EFF},
    {0x0F6D, 0x0F70}, {0x0F8C, 0x0F8F}, {0x0FD9, 0x0FFF}, {0x10C6, 0x10CF}, {0x10FD, 0x10FF},
    {0x124E, 0x124F}, {0x125E, 0x125F}, {0x128E, 0x128F}, {0x12B6, 0x12B7}, {0x12C6, 0x12C7},
    {0x1316, 0x1317}, {0x135B, 0x135E}, {0x137D, 0x137F}, {0x139A, 0x139F}, {0x13F5, 0x13FF},
    {0x169D, 0x169F}, {0x16F1, 0x16FF}, {0x1715, 0x171F}, {0x1737, 0x173F}, {0x1754, 0x175F},
    {0x1774, 0x177F}, {0x17DE, 0x17DF}, {0x17EA, 0x17EF}, {0x17FA, 0x17FF}, {0x181A, 0x181F},
    {0x1878, 0x187F}, {0x18AB, 0x18AF}, {0x18F6, 0x18FF}, {0x191D, 0x191F}, {0x192C, 0x192F},
    {0x193C, 0x193F}, {0x1941, 0x1943}, {0x196E, 0x196F}, {0x1975, 0x197F}, {0x19AC, 0x19AF},
    {0x19CA, 0x19CF}, {0x19DB, 0x19DD}, {0x1A1C, 0x1A1D}, {0x1A7D, 0x1A7E}, {0x1A8A, 0x1A8F},
    {0x1A9A, 0x1A9F}, {0x1AAE, 0x1AFF}, {0x1B4C, 0x1B4F}, {0x1B7D, 0x1B7F}, {0x1BAB, 0x1BAD},
    {0x1BBA, 0x1BFF}, {0x1C38, 0x1C3A}, {0x1C4A, 0x1C4C}, {0x1C80, 0x1CCF}, {0x1CF3, 0x1CFF},
    {0x1DE7, 0x1DFC}, {0x1F16, 0x1F17}, {0x1F1E, 0x1F1F}, {0x1F46, 0x1F47}, {0x1F4E, 0x1F4F},
    {0x1F7E, 0x1F7F}, {0x1FD4, 0x1FD5}, {0x1FF0, 0x1FF1}, {0x2065, 0x2069}, {0x2072, 0x2073},
    {0x2095, 0x209F}, {0x20B9, 0x20CF}, {0x20F1, 0x20FF}, {0x218A, 0x218F}, {0x23E9, 0x23FF},
    {0x2427, 0x243F}, {0x244B, 0x245F}, {0x26E4, 0x26E7}, {0x270A, 0x270B}, {0x2753, 0x2755},
    {0x275F, 0x2760}, {0x2795, 0x2797}, {0x27CD, 0x27CF}, {0x2B4D, 0x2B4F}, {0x2B5A, 0x2BFF},
    {0x2CF2, 0x2CF8}, {0x2D26, 0x2D2F}, {0x2D66, 0x2D6E}, {0x2D70, 0x2D7F}, {0x2D97, 0x2D9F},
    {0x2E32, 0x2E7F}, {0x2EF4, 0x2EFF}, {0x2FD6, 0x2FEF}, {0x2FFC, 0x2FFF}, {0x3097, 0x3098},
    {0x3100, 0x3104}, {0x312E, 0x3130}, {0x31B8, 0x31BF}, {0x31E4, 0x31EF}, {0x4DB6, 0x4DBF},
    {0x9FCC, 0x9FFF}, {0xA48D, 0xA48F}, {0xA4C7, 0xA4CF}, {0xA62C, 0xA63F}, {0xA660, 0xA661},
    {0xA674, 0xA67B}, {0xA698, 0xA69F}, {0xA6F8, 0xA6FF}, {0xA78D, 0xA7FA}, {0xA82C, 0xA82F},
    {0xA83A, 0xA83F}, {0xA878, 0xA87F}, {0xA8C5, 0xA8CD}, {0xA8DA, 0xA8DF}, {0xA8FC, 0xA8FF},
    {0xA954, 0xA95E}, {0xA97D, 0xA97F}, {0xA9DA, 0xA9DD}, {0xA9E0, 0xA9FF}, {0xAA37, 0xAA3F},
    {0xAA4E, 0xAA4F}, {0xAA5A, 0xAA5B}, {0xAA7C, 0xAA7F}, {0xAAC3, 0xAADA}, {0xAAE0, 0xABBF},
    {0xABEE, 0xABEF}, {0xABFA, 0xABFF}, {0xAC01, 0xD7A2}, {0xD7A4, 0xD7AF}, {0xD7C7, 0xD7CA},
    {0xD7FC, 0xE814}, {0xE816, 0xF8FF}, {0xFA2E, 0xFA2F}, {0xFA6E, 0xFA6F}, {0xFADA, 0xFAFF},
    {0xFB07, 0xFB12}, {0xFB18, 0xFB1C}, {0xFBB2, 0xFBD2}, {0xFD40, 0xFD4F}, {0xFD90, 0xFD91},
    {0xFDC8, 0xFDEF}, {0xFDFE, 0xFDFF}, {0xFE1A, 0xFE1F}, {0xFE27, 0xFE2F}, {0xFE6C, 0xFE6F},
    {0xFEF5, 0xFEFA}, {0xFEFD, 0xFEFE}, {0xFFBF, 0xFFC1}, {0xFFC8, 0xFFC9}, {0xFFD0, 0xFFD1},
    {0xFFD8, 0xFFD9}, {0xFFDD, 0xFFDF},
};

// An inclusive range on one bit. Every caller here passes last no higher than kMaxTableCodePoint,
// so cp stays in the table and cannot wrap.
void SetBitRange(unsigned bit, uint32_t first, uint32_t last, bool on) {
  if (last < first) return;
  auto &table = AttributeTable();
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  for (uint32_t cp = first; cp <= last; ++cp) {
    if (on) {
      table[cp] |= mask;
    } else {
      table[cp] &= static_cast<uint8_t>(~mask);
    }
  }
}

}  // namespace

void SetCharAttribute(unsigned bit, uint32_t codePoint) {
  // The range check runs first, so an out-of-table code point throws even when bit is above 7.
  CheckTableCodePoint(codePoint);
  if (bit > 7) return;
  AttributeTable()[codePoint] |= static_cast<uint8_t>(1u << bit);
}

bool HasCharAttribute(unsigned bit, uint32_t codePoint) {
  CheckTableCodePoint(codePoint);
  if (bit > 7) return false;
  return (AttributeTable()[codePoint] & (1u << bit)) != 0;
}

bool LoadAttributeBits(unsigned bit, size_t length, const uint8_t *bitmap) {
  // The length limit keeps i * 8 + 8 within the table: kAttributeBitmapBytes bytes cover exactly
  // kCodePointCount entries.
  if (bitmap == nullptr || length > kAttributeBitmapBytes) return false;
  if (bit > 7) return true;
  auto &table = AttributeTable();
  // Each bitmap byte stands for eight code points: its bits spread over eight bytes (bit b
  // to the lowest bit of byte b, in memory order) and OR the attribute into them at once.
  static constexpr std::array<uint64_t, 256> kSpread = [] {
    std::array<uint64_t, 256> spread{};
    for (unsigned x = 0; x < 256; ++x) {
      for (unsigned b = 0; b < 8; ++b) {
        // For example, x = 0x05 has bits 0 and 2 set, which gives 0x10001: a 1 in the low bit of
        // bytes 0 and 2.
        if (x & (1u << b)) spread[x] |= uint64_t{1} << (8 * b);
      }
    }
    return spread;
  }();
  for (size_t i = 0; i < length; ++i) {
    if (bitmap[i] == 0) continue;
    // bit is at most 7, so the shift never carries a 1 into the next byte; x = 0x05 with bit 3
    // gives 0x80008.
    uint64_t bits = kSpread[bitmap[i]] << bit;
    // After the swap, byte b of the word lands on table[i * 8 + b] through memcpy on either byte
    // order.
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    uint64_t entries;
    std::memcpy(&entries, &table[i * 8], 8);
    entries |= bits;
    std::memcpy(&table[i * 8], &entries, 8);
  }
  return true;
}

int PackAttributeBits(unsigned bit, uint8_t *output) {
  // output must hold kAttributeBitmapBytes bytes and is zeroed in full even when bit is above 7.
  std::memset(output, 0, kAttributeBitmapBytes);
  size_t used = 1;
  if (bit > 7) return static_cast<int>(used);
  const auto &table = AttributeTable();
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  for (uint32_t cp = 0; cp < kCodePointCount; ++cp) {
    if (table[cp] & mask) {
      output[cp / 8] |= static_cast<uint8_t>(1u << (cp % 8));
      // Code points are scanned upward, so used ends one past the byte of the highest flagged code
      // point; with only U+4E00 set, that is byte 0x9C0 and a return of 2497.
      used = cp / 8 + 1;
    }
  }
  return static_cast<int>(used);
}

void InitCharAttributes() {
  // Touches only bit 0, in order: clear everything, set the default range, punch out the listed
  // holes, then set one range again.
  SetBitRange(0, 0, kMaxTableCodePoint, false);
  SetBitRange(0, 0x0080, 0xFFEE, true);
  for (uint16_t cp : kBit0Holes) SetBitRange(0, cp, cp, false);
  for (const Range16 &r : kBit0HoleRanges) SetBitRange(0, r.First, r.Last, false);
  // Must come after the holes, since most of this range lies inside the hole range 0xE816..0xF8FF
  // and would otherwise stay cleared.
  SetBitRange(0, 0xE815, 0xE864, true);
}

void ClearCharAttribute(unsigned bit) {
  if (bit > 7) return;
  SetBitRange(bit, 0, kMaxTableCodePoint, false);
}

}  // namespace chardata
