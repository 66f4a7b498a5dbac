// Pinyin spelling tables: the 24 initials, the 34 finals, the reading word that packs an
// initial, a final and a set of tones into 16 bits, and the built-in table of syllables
// with their tone-marked spellings. Pure functions and constant data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chardata {

inline constexpr int kInitialCount = 24;
inline constexpr int kFinalCount = 34;
inline constexpr int kBuiltinSyllableCount = 412;
inline constexpr int kMaxSyllables = 512;
inline constexpr size_t kSyllableRecordSize = 40;

// Index 0 of both tables is the empty spelling.
extern const std::array<std::string_view, kInitialCount> kInitials;
extern const std::array<std::string_view, kFinalCount> kFinals;

// Reading word: bits 0..4 initial index, bits 5..10 final index, bits 11..15 tone mask
// (bit 11 + t - 1 for tone t, tone 5 being the neutral tone).
constexpr uint16_t MakeReadingWord(unsigned initial, unsigned final_index, unsigned tone_mask) {
  return static_cast<uint16_t>((initial & 0x1F) | ((final_index & 0x3F) << 5) |
                               ((tone_mask & 0x1F) << 11));
}
constexpr unsigned ReadingInitial(uint16_t word) {
  return word & 0x1F;
}
constexpr unsigned ReadingFinal(uint16_t word) {
  return (word >> 5) & 0x3F;
}
constexpr unsigned ReadingTones(uint16_t word) {
  return (word >> 11) & 0x1F;
}
constexpr uint16_t ToneBit(int tone) {
  return static_cast<uint16_t>(1u << (tone - 1));
}

// False when the initial index is 24 or more or the final index 34 or more.
bool DecodeReading(uint16_t word, int &initial, int &final_index, unsigned &tones);

// Initial text + final text, or empty when the word does not decode.
std::string ReadingSpelling(uint16_t word);
// The same text, in a table that lives as long as the program.
std::string_view ReadingSpellingView(uint16_t word);

// Splits a toneless spelling into table indexes. A spelling beginning with a, e or o has the
// empty initial; otherwise the initial is the first letter (with "h" after c, s or z) and the
// rest is the final. Both parts must be in the tables.
bool SplitSpelling(std::string_view text, int &initial, int &final_index);
bool SplitSpelling(std::string_view text, std::string &initial, std::string &final_text);

// A decoded syllable: tone flags and the toneless and four tone-marked spellings (UTF-8).
struct TSyllableItem_Normal {
  int32_t Flags = 0;
  std::string Toneless;
  std::array<std::string, 4> Toned;
};

// The 40-byte stored form of a syllable: flags byte, toneless spelling (length byte + up to
// 6 bytes), then four tone spellings (length byte + up to 7 bytes each), code page 936.
using TSyllableRecord = std::array<uint8_t, kSyllableRecordSize>;

// Decodes a stored record. Lengths beyond a field's room are clamped to it.
TSyllableItem_Normal DecodeSyllableRecord(const TSyllableRecord &record);
// Encodes one syllable; the toneless spelling is cut to 6 bytes, tone spellings to 7 bytes
// of code page 936. Flags above 255 are a range error (std::range_error).
TSyllableRecord EncodeSyllableRecord(const TSyllableItem_Normal &item);

// Whole tables: `raw` holds whole 40-byte records (a trailing partial record is ignored).
std::vector<TSyllableItem_Normal> DecodeSyllableTable(const uint8_t *raw, size_t length);
// The same into `out`, whose entries keep their memory where they can (for a table that is
// loaded again and again).
void DecodeSyllableTable(const uint8_t *raw, size_t length, std::vector<TSyllableItem_Normal> &out);
std::vector<TSyllableRecord> EncodeSyllableTable(const std::vector<TSyllableItem_Normal> &items);

// Tone-marked spelling of a toneless spelling for tone 1..4 (v and the u of lue/nue are
// written with an umlaut).
std::string ToneMarkedSpelling(std::string_view toneless, int tone);

// The built-in syllables in table order, decoded (built once, on first use).
const std::vector<TSyllableItem_Normal> &BuiltinSyllables();
// The same table in its stored form.
std::vector<TSyllableRecord> BuiltinSyllableRecords();

// Splits a tone-marked or toneless syllable (UTF-8, lower case) into its toneless spelling
// (ü written as v) and its tone, 5 when it carries no mark. False for text with characters
// that are not pinyin letters.
bool StripToneMarks(std::string_view text, std::string &toneless, int &tone);

}  // namespace chardata
