// What every engine shares with the service: the channel codes its results carry, the
// result callback, and the one option an engine takes.
#pragma once

#include <cstdint>
#include <string>

namespace ASR {

// Channel codes an engine reports its results with.
inline constexpr int CHANNEL_MONO = 100;
inline constexpr int CHANNEL_LEFT = 101;
inline constexpr int CHANNEL_RIGHT = 102;

// How every engine hands over a result: the device handle it belongs to, its channel code,
// the current speaker id, its recording's path (UTF-8, as the file system has it; empty
// when nothing is recorded) and the result text (code page 936, NUL-terminated; textLen is
// informational). Engines ignore the answer.
using ASRResultCallback = int (*)(int64_t deviceHandle, int channelCode, uint16_t speakerId,
                                  std::string soundPath, const char *text, int textLen);

// SetOpt's one option: the current speaker id, a u16.
inline constexpr int ASR_OPT_SPEAKER_ID = 100;

}  // namespace ASR
