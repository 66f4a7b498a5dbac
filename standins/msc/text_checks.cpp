/*
 * Validates two comma-separated "key = value" texts. ParseKeyValues splits items at commas and
 * each item at its first '=', trimming blanks. CheckLoginText and CheckSessionParams run that
 * parser, then SameKeys to demand an exact key set, then their own value checks. The reason for
 * the first failure goes into *why.
 */
#include "standins/msc/text_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace morvik::standin::msc {
namespace {

// Strips spaces, tabs, CR and LF at both ends; an empty or all-blank view gives an empty view,
// e.g. "  a b \t" gives "a b".
std::string_view Trim(std::string_view s) {
  const char *blanks = " \t\r\n";
  size_t begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(blanks);
  return s.substr(begin, end - begin + 1);
}

bool IsFolder(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts; a missing path or any stat error
  // gives false.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each key of `kv` must be one of `keys`, once; every one of `keys` must be there.
bool SameKeys(const KeyValues &kv, std::vector<std::string_view> keys, std::string *why) {
  for (const auto &[key, value] : kv) {
    // keys is a by-value copy, so each match is erased from it and a second occurrence of the same
    // key fails as unknown or repeated, e.g. "appid=1, appid=2".
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      *why = "unknown or repeated key '" + key + "'";
      return false;
    }
    keys.erase(it);
  }
  if (!keys.empty()) {
    *why = "missing key '" + std::string(keys.front()) + "'";
    return false;
  }
  return true;
}

}  // namespace

std::optional<KeyValues> ParseKeyValues(std::string_view text) {
  KeyValues out;
  size_t start = 0;
  while (true) {
    // Items are split at every comma, so values cannot hold commas; empty text, "a=1," or
    // "a=1,,b=2" yields an empty item and so nullopt.
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Only the first '=' splits, so "k = a=b" gives key "k" and value "a=b".
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(item.substr(0, eq));
    std::string_view value = Trim(item.substr(eq + 1));
    if (key.empty() || value.empty()) return std::nullopt;
    out.emplace_back(std::string(key), std::string(value));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::optional<std::string> CheckLoginText(const char *text, std::string *why) {
  if (!text) {
    *why = "no login text";
    return std::nullopt;
  }
  std::optional<KeyValues> kv = ParseKeyValues(text);
  if (!kv) {
    *why = "login text is not a list of key = value";
    return std::nullopt;
  }
  if (!SameKeys(*kv, {"appid", "work_dir"}, why)) return std::nullopt;
  std::string appid, work_dir;
  // SameKeys has already guaranteed exactly these two keys, once each, so every pair fills one of
  // the two strings.
  for (const auto &[key, value] : *kv) (key == "appid" ? appid : work_dir) = value;
  // Exactly eight ASCII digits, leading zeros allowed: "01234567" passes, while "1234567" or
  // "1234567a" fail.
  if (appid.size() != 8 ||
      !std::all_of(appid.begin(), appid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    *why = "app id '" + appid + "' is not 8 digits";
    return std::nullopt;
  }
  if (!IsFolder(work_dir)) {
    *why = "work_dir '" + work_dir + "' is not a folder";
    return std::nullopt;
  }
  return appid;
}

bool CheckSessionParams(const char *text, std::string *why) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kExpected = {{
      {"sub", "iat"},
      {"domain", "iat"},
      {"language", "zh_ch"},
      {"accent", "mandarin"},
      {"sample_rate", "16000"},
      {"result_type", "plain"},
      {"result_encoding", "gb2312"},
  }};
  if (!text) {
    *why = "no session parameters";
    return false;
  }
  std::optional<KeyValues> kv = ParseKeyValues(text);
  if (!kv) {
    *why = "session parameters are not a list of key = value";
    return false;
  }
  std::vector<std::string_view> keys;
  for (const auto &[key, value] : kExpected) keys.push_back(key);
  if (!SameKeys(*kv, keys, why)) return false;
  // Values must match exactly, case included; e.g. "sample_rate = 8000" fails with "sample_rate =
  // 8000 is not supported (only 16000)".
  for (const auto &[key, value] : *kv) {
    for (const auto &[want_key, want_value] : kExpected) {
      if (key == want_key && value != want_value) {
        *why = key + " = " + value + " is not supported (only " + std::string(want_value) + ")";
        return false;
      }
    }
  }
  return true;
}

}  // namespace morvik::standin::msc
