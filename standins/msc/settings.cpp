/*
 * Reads the settings from the environment on top of the defaults, checking each variable that is
 * set and refusing the whole set at the first bad one.
 */
#include "standins/msc/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace morvik::standin::msc {
namespace {

// Leaves *value alone when the variable is unset; false when it is not a number in range.
bool ReadInt(const char *name, int low, int high, int *value, std::string *why) {
  // An unset variable keeps the default already in *value.
  const char *text = getenv(name);
  if (!text) return true;
  std::string_view s(text);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars must consume the whole text, so "12x" and " 12" fail, as does an empty value. The
  // range is inclusive at both ends.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v < low || v > high) {
    *why = std::string(name) + "=" + text + " is not a number from " + std::to_string(low) +
           " to " + std::to_string(high);
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

std::optional<Settings> ReadSettings(std::string *why) {
  Settings s;
  if (const char *appid = getenv("MSC_STANDIN_APPID")) {
    std::string_view a(appid);
    // Exactly 8 ASCII digits; a set but empty value fails because its size is 0.
    if (a.size() != 8 || a.find_first_not_of("0123456789") != std::string_view::npos) {
      *why = std::string("MSC_STANDIN_APPID=") + appid + " is not 8 digits";
      return std::nullopt;
    }
    s.appid = appid;
  }
  // || stops at the first bad variable, so *why names only that one.
  if (!ReadInt("MSC_STANDIN_PIECES", 1, 64, &s.pieces, why) ||
      !ReadInt("MSC_STANDIN_END_SILENCE_MS", 50, 60000, &s.endpoint.end_silence_ms, why) ||
      !ReadInt("MSC_STANDIN_SPEECH_LEVEL", 1, 32767, &s.endpoint.speech_level, why)) {
    return std::nullopt;
  }
  return s;
}

}  // namespace morvik::standin::msc
