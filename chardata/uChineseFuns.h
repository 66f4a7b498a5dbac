// The owner of the four character tables and the process-wide entry point to them.
//
// Threading: the user-interface thread (or the one thread of a tool).
#pragma once

#include <memory>
#include <string>

#include "chardata/uClasses_CC.h"

namespace chardata {

class THZBH;
class THZBS;
class THZJF;
class THZPY;

// Error texts of the character data, by index.
inline constexpr const char *kChineseCharsErrors[] = {"装载数据失败...", "保存数据失败...",
                                                      "非法汉字条目指针..."};

// A plain error carrying one of the texts above.
class EChineseCharsError : public ECharDataError {
 public:
  explicit EChineseCharsError(int index) : ECharDataError(kChineseCharsErrors[index]) {}
};

class TChineseChars {
 public:
  // Creates and loads, in this order, the variant, stroke, radical and pinyin tables. A
  // missing or wrongly sized file leaves that table empty; any error raised while loading
  // is replaced by EChineseCharsError(0) ("装载数据失败...") and construction fails.
  TChineseChars(const std::string &pinyinFile, const std::string &variantFile,
                const std::string &strokeFile, const std::string &radicalFile, bool scrambled);
  ~TChineseChars();
  TChineseChars(const TChineseChars &) = delete;
  TChineseChars &operator=(const TChineseChars &) = delete;

  THZBH &HZBH() { return *HZBH_; }
  THZBS &HZBS() { return *HZBS_; }
  THZJF &HZJF() { return *HZJF_; }
  THZPY &HZPY() { return *HZPY_; }

 private:
  std::unique_ptr<THZJF> HZJF_;
  std::unique_ptr<THZBH> HZBH_;
  std::unique_ptr<THZBS> HZBS_;
  std::unique_ptr<THZPY> HZPY_;
};

// The process-wide owner, created on first call with empty file names (the data folders
// are searched) and unscrambled. Throws EChineseCharsError(0) when that fails; no
// instance is kept then, so the next call tries again.
TChineseChars &ChineseChars();

// Ends the process-wide owner (the next ChineseChars() builds a new one). For programs
// that reload their data and for tests.
void FreeChineseChars();

}  // namespace chardata
