// The text lines the service writes to the result pipe: a result line is the engine's text
// with "name", "asrType", "soundPath" and "msgType" inserted after its first '{' (or in
// front of a plain text); an error line is {"errorMsg":...,"errorCode":...,"msgType":"error"}.
// Lines are code page 936 bytes, each ending in one line feed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ASR {

// Codes of the error lines and their texts (UTF-8; the pipe gets them in code page 936).
enum PipeErrorCode {
  kErrorRingOverrun = -2,
  kErrorDeviceOpen = -3,
  kErrorVoiceTooQuiet = -4,
  kErrorNoMicrophone = -5,
  kErrorServerConnection = -6,
  kErrorCaptureClosed = -8,
};
inline constexpr const char *kTextRingOverrun = "识别太慢,缓冲已满,丢弃部分数据.....";
inline constexpr const char *kTextDeviceOpen = "部分麦克风打开失败";
inline constexpr const char *kTextVoiceTooQuiet = "说话声音太小";
inline constexpr const char *kTextNoMicrophone = "没有检测到麦克风，请插入麦克风。";
inline constexpr const char *kTextServerConnection = "与服务器连接错误";
inline constexpr const char *kTextCaptureClosed = "音频采集错误,请检查麦克风。";

std::string IntToString(int value);

// Escapes a code page 936 text for use inside a JSON string: quotes, backslashes and
// control characters get their escapes; two-byte characters pass unchanged even when
// their second byte is a backslash; a lead byte without a valid second byte, and 0xFF,
// become '?', so no byte can end the string early.
std::string JsonEscapeCp936(std::string_view text);

// Returns message with "key":"value", inserted right after its first '{', or at the start
// when there is none. The value is escaped with JsonEscapeCp936; the key is used as given.
std::string InsertJsonField(std::string_view message, std::string_view key, std::string_view value);

// The longest prefix of a code page 936 text that fits in max_bytes without splitting a
// two-byte character.
std::string CutCp936(std::string_view text, size_t max_bytes);

// The whole error line for a UTF-8 text and a code, in code page 936 with its line feed.
std::string BuildErrorLine(std::string_view utf8_text, int code);

// The whole result line: the engine's text (code page 936, as delivered) with the four
// fields inserted, and a line feed. name is code page 936, sound_path UTF-8 (a file name).
std::string BuildResultLine(std::string_view engine_text, std::string_view name, int asr_type,
                            std::string_view sound_path);

}  // namespace ASR
