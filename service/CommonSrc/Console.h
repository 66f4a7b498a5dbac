// Console output of the service. Format texts are UTF-8 (the terminal's encoding); texts
// that come from pipes, settings or engines are code page 936 and go through ToConsole.
// Every print is flushed at once, so the order of lines survives a sudden process end.
#pragma once

#include <string>
#include <string_view>

namespace ASR {

void ConsolePrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A code page 936 text converted for the console.
std::string ToConsole(std::string_view cp936);

}  // namespace ASR
