/*
 * Creates the four character tables, one std::make_unique each, and holds them as unique_ptr
 * members that the destructor releases in a fixed order. A function-local static unique_ptr is the
 * process-wide instance: ChineseChars() fills it on demand and FreeChineseChars() resets it.
 */
#include "chardata/uChineseFuns.h"

#include <exception>

#include "chardata/uHZ_BH.h"
#include "chardata/uHZ_BS.h"
#include "chardata/uHZ_JF.h"
#include "chardata/uHZ_PY.h"

namespace chardata {

TChineseChars::TChineseChars(const std::string &pinyinFile, const std::string &variantFile,
                             const std::string &strokeFile, const std::string &radicalFile,
                             bool scrambled) {
  try {
    HZJF_ = std::make_unique<THZJF>(variantFile, scrambled);
    HZBH_ = std::make_unique<THZBH>(strokeFile, scrambled);
    HZBS_ = std::make_unique<THZBS>(radicalFile, scrambled);
    (void)HZBS_->Load(radicalFile, scrambled);
    HZPY_ = std::make_unique<THZPY>(pinyinFile, scrambled);
  } catch (const std::exception &) {
    // Tables already built are freed by their members' destructors as this exception leaves the
    // constructor.
    throw EChineseCharsError(0);
  }
}

TChineseChars::~TChineseChars() {
  // The order the tables were always released in.
  HZBS_.reset();
  HZBH_.reset();
  HZJF_.reset();
  HZPY_.reset();
}

namespace {

std::unique_ptr<TChineseChars> &Instance() {
  static std::unique_ptr<TChineseChars> instance;
  return instance;
}

}  // namespace

TChineseChars &ChineseChars() {
  auto &instance = Instance();
  if (!instance) instance = std::make_unique<TChineseChars>("", "", "", "", false);
  return *instance;
}

void FreeChineseChars() {
  Instance().reset();
}

}  // namespace chardata
