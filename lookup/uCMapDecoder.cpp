/*
 * Builds a face's coverage decoder either from the font catalogue or from the coverage file; both
 * leave stream_ as a 0x6000-byte bitmap followed by a UTF-16LE trailer. ParseFaceList turns the
 * trailer into display text and a face list, and IsCovered tests one bit. Only the factory
 * functions set ready_, and they do so after stream_ holds at least a full bitmap.
 */
#include "lookup/uCMapDecoder.h"

#include "chardata/uCommonFuns.h"
#include "lookup/uFontUtils.h"
#include "platform/fs/whole_file.h"

namespace lookup {

TCMapDataDecoder TCMapDataDecoder::CreateForFace(const std::string &face) {
  if (face.empty()) return CreateFromFile();
  // The empty check is repeated in the overload for callers that pass their own catalogue.
  return CreateForFace(face, TFontTools::FontTools());
}

TCMapDataDecoder TCMapDataDecoder::CreateForFace(const std::string &face, TFontTools &tools) {
  if (face.empty()) return CreateFromFile();
  TCMapDataDecoder d;
  const int size = tools.BuildCoverage(face, d.stream_);
  // An unknown face yields no bitmap: keep an empty one so that nothing is covered.
  if (size == 0) d.stream_.assign(kCoverageBitmapBytes, 0);
  // The trailer is whatever follows the bitmap: a 24640-byte result leaves 64 trailer bytes.
  d.trailerSize_ = size > 0 ? size - static_cast<int>(kCoverageBitmapBytes) : 0;
  d.ParseFaceList();  // the face list of a built bitmap is informative only
  d.ready_ = true;
  d.faceName_ = face;
  return d;
}

TCMapDataDecoder TCMapDataDecoder::CreateFromFile() {
  return CreateFromFile(chardata::GetDataFilePath("morvik6/zi/cmap.dat", true));
}

TCMapDataDecoder TCMapDataDecoder::CreateFromFile(const std::string &path) {
  std::uint32_t low = 0, high = 0;
  // low and high are the two 32-bit halves of the file size.
  if (!chardata::GetFileSizeInfo(path, low, high)) {
    throw ECMapDataError("文件不存在：" + path);
  }
  const ECMapDataError unexpected("文件[" + path + "]并非所望");
  const std::int64_t trailer = std::int64_t{low} - static_cast<std::int64_t>(kCoverageBitmapBytes);
  // Accepted sizes run from 0x6000 to 0x6000 + 2047 bytes. For example, 0x6028 gives a 40-byte
  // trailer.
  if (high != 0 || trailer < 0 || trailer >= 2048) throw unexpected;
  TCMapDataDecoder d;
  // The file may have changed since its size was taken.
  if (platform::ReadWholeFile(path, low, d.stream_) != platform::ReadResult::kOk ||
      d.stream_.size() != low) {
    throw unexpected;
  }
  d.trailerSize_ = static_cast<int>(trailer);
  // Unlike a built bitmap, a file must carry a non-empty "(...)" face list in its trailer.
  if (!d.ParseFaceList()) throw unexpected;
  // The bitmap is as good as a built one: answer from it.
  d.ready_ = true;
  return d;
}

bool TCMapDataDecoder::ParseFaceList() {
  std::u16string text;
  const std::uint8_t *t = stream_.data() + kCoverageBitmapBytes;
  // Byte pairs are taken low byte first; an odd last byte is ignored.
  for (int i = 0; i + 1 < trailerSize_; i += 2) {
    text += static_cast<char16_t>(t[i] | (t[i + 1] << 8));
  }
  std::u16string shown = text;
  while (!shown.empty() && shown.back() == 0) shown.pop_back();  // the terminating zero
  faceListText_ = chardata::TextToUtf8(shown);
  faceList_.clear();
  const std::size_t open = text.find(u'(');
  if (open == std::u16string::npos) return false;
  const std::size_t close = text.find(u')', open + 1);
  // An empty "()" counts as no list.
  if (close == std::u16string::npos || close == open + 1) return false;
  const std::u16string inner = text.substr(open + 1, close - open - 1);
  std::size_t start = 0;
  // Empty fields are dropped: "A;;B;" gives A and B. The loop ends once start passes the end.
  while (start <= inner.size()) {
    std::size_t semi = inner.find(u';', start);
    if (semi == std::u16string::npos) semi = inner.size();
    if (semi > start) faceList_.push_back(chardata::TextToUtf8(inner.substr(start, semi - start)));
    start = semi + 1;
  }
  return true;
}

bool TCMapDataDecoder::IsCovered(std::uint32_t cp) const {
  // The range check comes before ready_, so an out-of-range cp throws even on a decoder that is
  // not ready.
  if (cp >= kCoveredCodePoints) throw std::out_of_range("Range check error");
  if (!ready_) return false;
  // The bit for cp is bit cp&7 (lowest first) of byte cp>>3; U+4E00 is byte 0x9C0, bit 0.
  return (stream_[cp >> 3] >> (cp & 7)) & 1;
}

}  // namespace lookup
