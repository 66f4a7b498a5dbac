#include "chardata/uSyExExConst.h"

namespace chardata {
namespace {

// One group line per reading of a polyphone, each followed by the words that use it.
constexpr char kText[] =
#include "chardata/uSyExExConst_text.inc"
    ;

}  // namespace

std::string_view BuiltinExceptionText() {
  return {kText, sizeof(kText) - 1};
}

}  // namespace chardata
