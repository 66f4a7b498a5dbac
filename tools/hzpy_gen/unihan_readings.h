// Reads the Mandarin readings of the Unihan database (Unihan_Readings.txt, plain, bzip2 or
// zip) for the pinyin table generator.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hzpy_gen {

// The reading fields that feed the table, in the order their readings are taken.
inline const std::vector<std::string> kReadingFields = {"kMandarin", "kTGHZ2013", "kXHC1983",
                                                        "kHanyuPinyin"};

// Per code point, per field name, the tone-marked syllables in the order the field lists
// them (locations such as "10602.010:" are dropped).
using UnihanReadings = std::map<uint32_t, std::map<std::string, std::vector<std::string>>>;

// False with a message in `why` when the file cannot be read.
bool ReadUnihanReadings(const std::string &path, UnihanReadings &out, std::string &why);

}  // namespace hzpy_gen
