/*
 * Writes formatted text to standard output, flushing after each call, and converts code page 936
 * text to UTF-8 through the platform codec.
 */
#include "service/CommonSrc/Console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/text/text_codec.h"

namespace ASR {

void ConsolePrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

std::string ToConsole(std::string_view cp936) {
  return platform::Cp936ToUtf8(cp936);
}

}  // namespace ASR
