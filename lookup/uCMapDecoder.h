// The coverage bitmap of one face, as the lookup window holds it: built for a face by the
// font catalogue, or read from the coverage file "morvik6/zi/cmap.dat" in the common data
// folder (0x6000-byte bitmap, then below 2048 bytes of UTF-16LE text holding
// "(face;face...)").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lookup {

class TFontTools;

// Coverage spans U+0000..U+2FFFF; its bitmap packs 8 code points a byte.
constexpr std::uint32_t kCoveredCodePoints = 0x30000;
constexpr std::size_t kCoverageBitmapBytes = 0x6000;

// Raised by the constructors: "文件不存在：<path>" or "文件[<path>]并非所望".
class ECMapDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One thread uses an instance (the window's).
class TCMapDataDecoder {
 public:
  // The coverage of face from the process-wide catalogue (built on first use). An empty
  // face reads the coverage file instead. An unknown face covers nothing.
  static TCMapDataDecoder CreateForFace(const std::string &face);
  // The same over a given catalogue.
  static TCMapDataDecoder CreateForFace(const std::string &face, TFontTools &tools);
  // Reads the coverage file of the common data folder, or the file at path.
  static TCMapDataDecoder CreateFromFile();
  static TCMapDataDecoder CreateFromFile(const std::string &path);

  // Whether U+cp is covered; false while not ready. Throws std::out_of_range for
  // cp >= 0x30000.
  bool IsCovered(std::uint32_t cp) const;

  bool Ready() const { return ready_; }
  const std::string &FaceName() const { return faceName_; }
  int TrailerSize() const { return trailerSize_; }
  // The trailer text (UTF-8) and the faces listed between its first "(" and ")".
  const std::string &FaceListText() const { return faceListText_; }
  const std::vector<std::string> &FaceList() const { return faceList_; }
  int FaceListCount() const { return static_cast<int>(faceList_.size()); }

 private:
  TCMapDataDecoder() = default;
  bool ParseFaceList();

  std::vector<std::uint8_t> stream_;  // bitmap, then trailer
  int trailerSize_ = 0;
  std::string faceListText_;
  std::string faceName_;
  std::vector<std::string> faceList_;
  bool ready_ = false;
};

}  // namespace lookup
