// The built-in polyphone-exception text, used when no SyExEx.txt lies beside the program.
#pragma once

#include <string_view>

namespace chardata {

// UTF-8, lines separated by CR LF, the last one without a line break.
std::string_view BuiltinExceptionText();

}  // namespace chardata
