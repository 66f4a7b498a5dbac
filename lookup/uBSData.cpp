/*
 * Loads the radical index into memory and answers the lookup window's two queries from it. Load
 * chooses a path (the given name, then the user folder, then the common folder), LoadFromFile
 * reads the whole file under a size cap and reports any failure, and LoadFromBytes checks the
 * header and every extent before filling three new arrays. File_ is replaced only at the very end
 * of a successful parse, so a failed load keeps whatever record was there before.
 * RadicalsWithStrokes and CharactersOfRadical only read File_, and BSData owns the single
 * process-wide instance.
 */
#include "lookup/uBSData.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "chardata/uPubFuns.h"
#include "platform/fs/data_folders.h"
#include "platform/fs/whole_file.h"

namespace lookup {
namespace {

// Far above any real radical index (under 2 MiB); refuses absurd files before reading.
constexpr size_t kMaxFileSize = 64 << 20;

// Sets *why (when asked for) and answers false.
bool Refuse(std::string *why, std::string text) {
  // why may be null when the caller wants only the yes or no; the text is moved in rather than
  // copied.
  if (why != nullptr) *why = std::move(text);
  return false;
}

std::string Hex(int32_t codePoint) {
  char text[16];
  // Gives at least four upper-case hex digits: 0x4E00 gives "U+4E00" and 0x41 gives "U+0041". A
  // negative value goes through unsigned, so -1 prints as FFFFFFFF; 16 bytes hold "U+", eight
  // digits and the terminator.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
  return text;
}

}  // namespace

TBSData::TBSData(const std::string &fileName) {
  Load(fileName);
}

void TBSData::Load(const std::string &fileName) {
  std::string path;
  // An explicit name is used only when it is an existing regular file. Otherwise a per-user copy
  // shadows the common one.
  if (!fileName.empty() && platform::RegularFileExists(fileName)) {
    path = fileName;
  } else {
    const std::string user = chardata::GetUserDataFolder() + kBSRelativeName;
    const std::string common = chardata::GetCommonDataFolder() + kBSRelativeName;
    if (platform::RegularFileExists(user)) {
      path = user;
    } else if (platform::RegularFileExists(common)) {
      path = common;
    } else {
      // Nothing is assigned to File_ on this path, so the record keeps its previous or
      // default-constructed empty arrays.
      chardata::ReportDataFileNotFound(kBSRelativeName);
      chardata::ShowMessage(chardata::TMessageKind::Error, kBSCaption, kBSFileNotFound);
      return;
    }
  }
  LoadFromFile(path);
}

bool TBSData::LoadFromFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  std::string why;
  const platform::ReadResult read = platform::ReadWholeFile(path, kMaxFileSize, bytes);
  if (read != platform::ReadResult::kOk) {
    // errno is read straight after the failed read so that the message describes that read and not
    // a later call.
    why = chardata::ReadProblem(read, errno);
  } else if (LoadFromBytes(bytes.data(), bytes.size(), &why)) {
    return true;
  }
  chardata::ReportFileDoesNotLoad(path, why);
  chardata::ShowMessage(chardata::TMessageKind::Error, kBSCaption, kBSReadFailed);
  return false;
}

bool TBSData::LoadFromBytes(const uint8_t *data, size_t size, std::string *why) {
  if (data == nullptr || size < kBSHeaderSize) {
    return Refuse(why, std::to_string(size) + " bytes, shorter than the " +
                           std::to_string(kBSHeaderSize) + "-byte header of a radical index");
  }
  TBSFile file;
  // The header holds five little-endian values at offsets 0, 4, 8, 12 and 16.
  file.Reserved = chardata::ReadLE32Signed(data);
  file.CharCount = chardata::ReadLE32Signed(data + 4);
  file.RadicalCount = chardata::ReadLE32Signed(data + 8);
  file.Low = chardata::ReadLE32Signed(data + 12);
  file.High = chardata::ReadLE32Signed(data + 16);
  // Every count and extent is checked against the bytes present before anything is
  // allocated; 64-bit arithmetic cannot overflow on 32-bit inputs.
  if (file.CharCount <= 0 || file.RadicalCount <= 0 || file.High < file.Low) {
    return Refuse(why, "its header (" + std::to_string(file.CharCount) + " characters, " +
                           std::to_string(file.RadicalCount) + " radicals, code points " +
                           std::to_string(file.Low) + " to " + std::to_string(file.High) +
                           ") is not that of a radical index");
  }
  // For example, Low 0x4E00 and High 0x9FFF give 0x5200 (20992) index entries.
  const int64_t indexCount = static_cast<int64_t>(file.High) - file.Low + 1;
  // With K=200, M=20000 and 20992 index entries, need is 20 + 2600 + 83968 + 220000 = 306588. A
  // larger file passes, and the extra bytes are ignored.
  const int64_t need = static_cast<int64_t>(kBSHeaderSize) +
                       int64_t{file.RadicalCount} * int64_t{kBSIndexItemSize} + indexCount * 4 +
                       int64_t{file.CharCount} * int64_t{kBSDataItemSize};
  if (need > static_cast<int64_t>(size)) {
    return Refuse(why, "its header announces " + std::to_string(need) + " bytes, the file has " +
                           std::to_string(size) + ": cut short, or not a radical index");
  }

  // The arrays stay local until the commit, so any refusal inside the loops drops them and leaves
  // File_ untouched.
  auto radicals = std::make_shared<TBSIndexArray>(static_cast<size_t>(file.RadicalCount));
  auto hzIndex = std::make_shared<TBSHzIndexArray>(static_cast<size_t>(indexCount));
  auto items = std::make_shared<TBSDataItems>(static_cast<size_t>(file.CharCount));
  const uint8_t *p = data + kBSHeaderSize;
  // Radical records are read in sequence with fields at offsets 0, 4, 8 and 12; p moves 13 bytes
  // per record.
  for (TBSIndexItem &r : *radicals) {
    r.CodePoint = chardata::ReadLE32Signed(p);
    r.First = chardata::ReadLE32Signed(p + 4);
    r.Count = chardata::ReadLE32Signed(p + 8);
    r.Strokes = p[12];
    p += kBSIndexItemSize;
    // A radical's characters must lie inside the character records.
    if (r.First < 0 || r.Count < 0 || int64_t{r.First} + r.Count > file.CharCount) {
      return Refuse(why, "radical " + Hex(r.CodePoint) + " lists " + std::to_string(r.Count) +
                             " characters from record " + std::to_string(r.First) +
                             ", outside its " + std::to_string(file.CharCount) +
                             " character records");
    }
  }
  // Index values are stored as read and are not range-checked.
  for (int32_t &v : *hzIndex) {
    v = chardata::ReadLE32Signed(p);
    p += 4;
  }
  // Character record fields sit at offsets 0 (code point), 4, 6 (remaining strokes), 7, 8 and 10
  // of each 11-byte record.
  for (TBSDataItem &c : *items) {
    c.CodePoint = chardata::ReadLE32Signed(p);
    c.Reserved4 = chardata::ReadLE16(p + 4);
    c.RemainingStrokes = p[6];
    c.Reserved7 = p[7];
    c.Reserved8 = static_cast<int16_t>(chardata::ReadLE16(p + 8));
    c.Reserved10 = p[10];
    p += kBSDataItemSize;
  }
  // Commit point: everything has been checked and read, and only now is the previous record
  // replaced.
  file.Radicals = std::move(radicals);
  file.HzIndex = std::move(hzIndex);
  file.Items = std::move(items);
  File_ = std::move(file);
  return true;
}

std::vector<TBSIndexItem> TBSData::RadicalsWithStrokes(int strokes) const {
  std::vector<TBSIndexItem> out;
  for (const TBSIndexItem &r : *File_.Radicals) {
    // strokes 3 takes radicals with exactly 3 strokes, while strokes 14 takes every radical from
    // 14 to 255.
    if (strokes == kBSLastRadicalGroup ? r.Strokes >= kBSLastRadicalGroup : r.Strokes == strokes) {
      out.push_back(r);
    }
  }
  return out;
}

std::array<std::vector<uint32_t>, kBSLastRemainingGroup + 1> TBSData::CharactersOfRadical(
    const std::u16string &radicalText) const {
  // There are 36 groups, indexed by remaining strokes 0 to 35.
  std::array<std::vector<uint32_t>, kBSLastRemainingGroup + 1> groups;
  const TBSDataItems &items = *File_.Items;
  for (const TBSIndexItem &r : *File_.Radicals) {
    // Each radical's code point is turned into UTF-16 text and compared with radicalText; negative
    // code points never match.
    if (r.CodePoint < 0 ||
        chardata::CodePointsToText({static_cast<uint32_t>(r.CodePoint)}, 0, 0) != radicalText) {
      continue;
    }
    // Extents were checked at load; a record given by other means is checked here too.
    const int64_t end = int64_t{r.First} + r.Count;
    // A bad extent returns the groups still empty, because only the first matching radical is ever
    // filled in.
    if (r.First < 0 || r.Count < 0 || end > static_cast<int64_t>(items.size())) return groups;
    for (int64_t i = r.First; i < end; ++i) {
      const TBSDataItem &c = items[static_cast<size_t>(i)];
      // RemainingStrokes 7 goes to group 7, and 40 is clamped to group 35.
      const int group =
          c.RemainingStrokes < kBSLastRemainingGroup ? c.RemainingStrokes : kBSLastRemainingGroup;
      groups[static_cast<size_t>(group)].push_back(static_cast<uint32_t>(c.CodePoint));
    }
    // Stops after the first radical whose text matches; later duplicates are not looked at.
    break;
  }
  return groups;
}

TBSData &BSData() {
  // Deliberately never destroyed: the window may use it until the very end.
  static TBSData *instance = new TBSData(std::string());
  return *instance;
}

}  // namespace lookup
