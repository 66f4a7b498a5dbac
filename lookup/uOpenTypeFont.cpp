#include "lookup/uOpenTypeFont.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "chardata/uCommonFuns.h"
#include "lookup/uByteEndian.h"
#include "platform/text/text_codec.h"

namespace lookup {
namespace {

constexpr int kMaxNamesPerFont = 128;
constexpr std::uint32_t kMaxFontsInCollection = 0xFFFF;  // font indices are 16-bit
// Real fonts have a few dozen tables; records past this many are not looked at, so that a
// damaged count cannot make every font of a collection scan the whole file.
constexpr std::size_t kMaxTableRecords = 1024;

bool IsAcceptedLanguage(std::uint16_t language) {
  switch (language) {
    case 2052:  // Chinese (PRC)
    case 1028:  // Chinese (Taiwan)
    case 1033:  // English (US)
    case 1041:  // Japanese
    case 1042:  // Korean
    case 2057:  // English (UK)
    case 3076:  // Chinese (Hong Kong)
    case 4100:  // Chinese (Singapore)
    case 5124:  // Chinese (Macao)
      return true;
    default:
      return false;
  }
}

// Decodes a platform-3 encoding-3 (PRC) name. Such names come in two layouts: the GBK
// bytes packed two to a 16-bit unit, or one byte per unit. Many units holding a lone lead
// or trail byte value (0x81..0xFE) betray the second layout.
std::string DecodePrcName(const std::u16string &units) {
  std::size_t byteUnits = 0;
  for (std::uint16_t u : units) {
    if (u >= 0x81 && u <= 0xFE) ++byteUnits;
  }
  std::string gbk;
  if (2 * byteUnits < units.size()) {
    // Packed: the stored bytes in order. The zero high byte of a unit holding an ASCII
    // character is padding, not text.
    for (std::uint16_t u : units) {
      if (u >> 8) gbk += static_cast<char>(u >> 8);
      if (u & 0xFF) gbk += static_cast<char>(u & 0xFF);
    }
  } else {
    for (std::uint16_t u : units) {
      if (u != 0) gbk += static_cast<char>(u & 0xFF);
    }
  }
  return platform::Cp936ToUtf8(gbk);
}

std::string TrimControls(const std::string &s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// Sorts with case ignored and drops every name equal (case ignored) to the one after it.
void SortUniqueNames(std::vector<std::string> &names) {
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    int c = CompareFaceNames(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i + 1 < names.size() && CompareFaceNames(names[i], names[i + 1]) == 0) continue;
    out.push_back(std::move(names[i]));
  }
  names = std::move(out);
}

// The first four bytes of a font file: a collection's tag, or the version of a single
// font's table directory (TrueType 1.0, CFF outlines, and the two older Apple tags).
bool IsFontTag(const std::uint8_t *tag) {
  static const std::uint8_t kTags[][4] = {{'t', 't', 'c', 'f'},
                                          {0, 1, 0, 0},
                                          {'O', 'T', 'T', 'O'},
                                          {'t', 'r', 'u', 'e'},
                                          {'t', 'y', 'p', '1'}};
  for (const auto &known : kTags) {
    if (std::equal(known, known + 4, tag)) return true;
  }
  return false;
}

void AddRange(TRanges_cmap &ranges, std::uint32_t a, std::uint32_t b) {
  if (ranges.size() == ranges.capacity()) ranges.reserve(ranges.size() + 0x8000);
  ranges.push_back({std::min(a, b), std::max(a, b)});
}

}  // namespace

int CompareFaceNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

TOpenTypeFontFile::TOpenTypeFontFile(const std::string &fileName) : fileName_(fileName) {
  // O_NONBLOCK: a FIFO or device under a font name must not hang the open.
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw EFontFileError("Failed on Create OTFF: CreateFile", errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fd_ = -1;
    throw EFontFileError("Failed on Create OTFF: CreateFile", error);
  }
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  ReadDirectories();
  CollectNamedFonts();
}

TOpenTypeFontFile::~TOpenTypeFontFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TOpenTypeFontFile::ReadAt(std::uint64_t offset, std::size_t length, void *out) const {
  if (offset > fileSize_ || length > fileSize_ - offset) return false;
  auto *p = static_cast<std::uint8_t *>(out);
  while (length > 0) {
    ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // read error, or the file shrank under us
    p += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void TOpenTypeFontFile::NoteProblem(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
}

void TOpenTypeFontFile::ReadDirectories() {
  std::uint8_t header[12];
  std::vector<std::uint32_t> fontOffsets{0};
  const bool tagged = ReadAt(0, 4, header);
  if (!tagged || !IsFontTag(header)) {
    NoteProblem("not a TrueType or OpenType font");
  }
  if (tagged && std::equal(header, header + 4, "ttcf")) {
    collection_ = true;
    fontOffsets.clear();
    std::uint8_t count[4];
    if (!ReadAt(8, 4, count)) return NoteProblem("the collection header is cut short");
    std::uint32_t numFonts = ReadU32BE(count);
    if (numFonts > kMaxFontsInCollection) {  // a damaged header: no fonts
      return NoteProblem("the collection header counts " + std::to_string(numFonts) + " fonts");
    }
    std::vector<std::uint8_t> offsets(std::size_t{numFonts} * 4);
    if (!ReadAt(12, offsets.size(), offsets.data())) {
      return NoteProblem("the collection header is cut short");
    }
    for (std::uint32_t i = 0; i < numFonts; ++i) fontOffsets.push_back(ReadU32BE(&offsets[i * 4]));
  }
  std::map<std::uint32_t, std::size_t> byOffset;  // fonts that share a directory
  for (std::uint32_t offset : fontOffsets) {
    auto known = byOffset.find(offset);
    if (known != byOffset.end()) {
      directories_.push_back(directories_[known->second]);
      continue;
    }
    byOffset[offset] = directories_.size();
    Directory dir;
    const std::string font = "font " + std::to_string(directories_.size());
    if (ReadAt(offset, 12, header)) {
      // Take the table records that lie inside the file; a font whose directory is cut
      // short keeps only the records before the cut. Only the two tables read here are kept.
      const std::uint64_t first = std::uint64_t{offset} + 12;
      const std::uint64_t fit = (fileSize_ - first) / 16;
      const std::uint16_t declared = ReadU16BE(header + 4);
      if (declared > fit) NoteProblem("the table directory of " + font + " is cut short");
      const std::size_t numTables = std::min<std::uint64_t>({declared, fit, kMaxTableRecords});
      std::vector<std::uint8_t> records(numTables * 16);
      if (ReadAt(first, records.size(), records.data())) {
        for (std::size_t i = 0; i < numTables; ++i) {
          const std::uint8_t *r = &records[i * 16];
          TableRecord t{};
          std::copy(r, r + 4, t.Tag);
          t.Checksum = ReadU32BE(r + 4);
          t.Offset = ReadU32BE(r + 8);
          t.Length = ReadU32BE(r + 12);
          const std::uint64_t end = std::uint64_t{t.Offset} + t.Length;
          if (end > fileSize_) {
            NoteProblem("table '" + std::string(t.Tag, 4) + "' of " + font + " ends at byte " +
                        std::to_string(end) + ", past the end of the file (" +
                        std::to_string(fileSize_) + " bytes)");
          }
          if (!std::equal(r, r + 4, "name") && !std::equal(r, r + 4, "cmap")) continue;
          dir.push_back(t);
        }
      }
    } else {
      NoteProblem("the table directory of " + font + " lies past the end of the file");
    }
    directories_.push_back(std::move(dir));
  }
}

const TOpenTypeFontFile::TableRecord *TOpenTypeFontFile::FindTable(int fontIndex,
                                                                   const char (&tag)[5]) const {
  if (fontIndex < 0 || fontIndex >= FontCount()) return nullptr;
  for (const TableRecord &t : directories_[fontIndex]) {
    if (std::equal(t.Tag, t.Tag + 4, tag)) return &t;
  }
  return nullptr;
}

bool TOpenTypeFontFile::ReadTable(const TableRecord &table) {
  if (std::uint64_t{table.Offset} + table.Length > fileSize_) return false;
  // Fonts of a collection often share a table: keep the one read last.
  if (buffered_ && bufferedOffset_ == table.Offset && tableBuffer_.size() == table.Length) {
    return true;
  }
  tableBuffer_.resize(table.Length);
  buffered_ = ReadAt(table.Offset, table.Length, tableBuffer_.data());
  bufferedOffset_ = table.Offset;
  return buffered_;
}

std::vector<std::string> TOpenTypeFontFile::ReadFaceNames(int fontIndex) {
  std::vector<std::string> names;
  const TableRecord *table = FindTable(fontIndex, "name");
  if (table == nullptr || !ReadTable(*table)) return names;
  const std::uint8_t *t = tableBuffer_.data();
  const std::size_t size = tableBuffer_.size();
  if (size < 6) return names;

  std::int64_t count = ReadU16BE(t + 2);
  const std::int64_t stringOffset = ReadU16BE(t + 4);
  // Records may not run into the string storage.
  if (stringOffset - 6 < count * 12) count = std::max<std::int64_t>(0, (stringOffset - 6) / 12);
  for (std::int64_t i = 0; i < count && names.size() < kMaxNamesPerFont; ++i) {
    const std::size_t at = 6 + static_cast<std::size_t>(i) * 12;
    if (at + 12 > size) break;
    const std::uint16_t platformId = ReadU16BE(t + at);
    const std::uint16_t encodingId = ReadU16BE(t + at + 2);
    const std::uint16_t languageId = ReadU16BE(t + at + 4);
    const std::uint16_t nameId = ReadU16BE(t + at + 6);
    const std::size_t length = ReadU16BE(t + at + 8);
    const std::size_t offset = ReadU16BE(t + at + 10);
    if (platformId != 3 || nameId != 4) continue;
    if (encodingId != 0 && encodingId != 1 && encodingId != 3) continue;
    if (!IsAcceptedLanguage(languageId)) continue;
    const std::size_t start = static_cast<std::size_t>(stringOffset) + offset;
    if (start > size || length > size - start) continue;
    const std::uint8_t *s = t + start;

    std::u16string units(length / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k)
      units[k] = static_cast<char16_t>(ReadU16BE(s + 2 * k));
    while (!units.empty() && units.back() == 0) units.pop_back();
    if (units.find(u'\0') != std::u16string::npos) continue;

    std::string text;
    if (encodingId == 3) {
      text = DecodePrcName(units);
    } else {
      if (length >= 4 && std::equal(s, s + 4, "HanD")) continue;
      text = chardata::TextToUtf8(units);
    }
    text = TrimControls(text);
    if (text.empty() || text.find_first_of("*?\\") != std::string::npos) continue;
    names.push_back(std::move(text));
  }
  SortUniqueNames(names);
  return names;
}

void TOpenTypeFontFile::CollectNamedFonts() {
  for (int i = 0; i < FontCount(); ++i) {
    std::vector<std::string> names = ReadFaceNames(i);
    if (!names.empty()) named_.push_back({static_cast<std::uint16_t>(i), std::move(names)});
  }
}

bool TOpenTypeFontFile::FindFace(std::string_view face, int *position) const {
  for (std::size_t i = 0; i < named_.size(); ++i) {
    for (const std::string &name : named_[i].Names) {
      if (CompareFaceNames(name, face) == 0) {
        if (position != nullptr) *position = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

int TOpenTypeFontFile::GetFontInfo(std::string_view face, TCMap_SingleOTF &info) {
  int position = 0;
  if (!FindFace(face, &position)) return 0;
  info.FileName = fileName_;
  info.Font = named_[position];
  info.NameCount = static_cast<int>(info.Font.Names.size());
  info.Ranges.clear();
  return ReadCMapRanges(info.Font.FontIndex, info.Ranges);
}

int TOpenTypeFontFile::ReadCMapRanges(int fontIndex, TRanges_cmap &ranges) {
  ranges.clear();
  const bool named = std::any_of(named_.begin(), named_.end(),
                                 [&](const TItem_FontName &f) { return f.FontIndex == fontIndex; });
  const TableRecord *table = FindTable(fontIndex, "cmap");
  if (!named || table == nullptr || !ReadTable(*table)) return 0;
  const std::uint8_t *t = tableBuffer_.data();
  const std::uint64_t size = tableBuffer_.size();
  if (size < 4) return 0;

  const std::uint64_t numTables = ReadU16BE(t + 2);
  for (std::uint64_t i = 0; i < numTables && 4 + i * 8 + 8 <= size; ++i) {
    const std::uint8_t *rec = t + 4 + i * 8;
    const std::uint16_t platformId = ReadU16BE(rec);
    const std::uint16_t encodingId = ReadU16BE(rec + 2);
    const std::uint64_t sub = ReadU32BE(rec + 4);
    if (platformId != 3 || sub + 2 > size) continue;
    const std::uint8_t *s = t + sub;
    const std::uint64_t room = size - sub;  // bytes from the subtable to the table's end
    const std::uint16_t format = ReadU16BE(s);
    if ((encodingId == 0 || encodingId == 1) && format == 4) {
      if (room < 14) continue;
      const std::uint64_t segCountX2 = ReadU16BE(s + 6);
      const std::uint64_t segments = segCountX2 / 2;
      if (16 + 2 * segCountX2 > room) continue;  // endCode, pad and startCode must fit
      for (std::uint64_t k = 0; k < segments; ++k) {
        const std::uint16_t end = ReadU16BE(s + 14 + 2 * k);
        const std::uint16_t start = ReadU16BE(s + 16 + segCountX2 + 2 * k);
        if (start != 0xFFFF) AddRange(ranges, start, end);
      }
    } else if (encodingId == 10 && format == 12) {
      if (room < 16) continue;
      const std::uint64_t groups = ReadU32BE(s + 12);
      if (groups > (room - 16) / 12) continue;
      for (std::uint64_t k = 0; k < groups; ++k) {
        const std::uint8_t *g = s + 16 + 12 * k;
        AddRange(ranges, ReadU32BE(g), ReadU32BE(g + 4));
      }
    }
  }
  ranges.shrink_to_fit();
  return static_cast<int>(ranges.size());
}

}  // namespace lookup
