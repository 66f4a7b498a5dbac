// The configuration holder over the input method's module.
#include "standins/imemodule/morvik6ime.h"
#include "themetool/uConfig.h"
#include "themetool/uThemeManager.h"

namespace themetool {

TIMConfig::TIMConfig()
    : loaded_(std::make_unique<TIMConfigRecord>()),
      theme_manager_(std::make_unique<TIMThemeManager>()) {}

TIMConfig::~TIMConfig() = default;

void TIMConfig::LoadIMConfig() {
  LoadConfig(loaded_.get());
  NormalizeIMConfig();
}

void TIMConfig::NormalizeIMConfig() {
  NormalizeRecord(*loaded_);
}

TIMConfig &IMConfig() {
  // Made on first use; the static's destructor frees it at program end.
  static const std::unique_ptr<TIMConfig> holder = std::make_unique<TIMConfig>();
  return *holder;
}

}  // namespace themetool
