/*
 * Load clears the stored entries and splits each line with platform::SplitIniLine. Section headers
 * switch section_, and entries append the key and its value to two parallel vectors kept under the
 * current section. GetString and GetInt find the first key that matches, ignoring ASCII case, and
 * use its index into the value vector, so the first occurrence of a repeated key wins.
 */
#include "config_file.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

constexpr const char *kGeneral = "general";

// Section names and keys: letters, digits and "_" only. An empty text passes.
bool IsName(std::string_view text) {
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

}  // namespace

ConfigFile::ConfigFile() : section_(kGeneral) {}

bool ConfigFile::Load(const std::string &path) {
  // An empty path reuses the path given earlier.
  if (!path.empty()) path_ = path;
  if (path_.empty()) return false;
  // Resets the section so that entries before any header go to "general", even on a reload.
  section_ = kGeneral;
  keys_.clear();
  values_.clear();
  std::ifstream in(path_);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const platform::IniLine parts =
        platform::SplitIniLine(line, platform::IniKeyEnd::kBlankOrEquals);
    // A line of another kind, or a header whose name is rejected, is tried as an entry; an entry
    // parse also returns false for a header, so such a line is dropped and the section is
    // unchanged.
    if (!ParseSectionLine(parts)) ParseKeyValueLine(parts);
  }
  return true;
}

std::string ConfigFile::GetString(const std::string &section, const std::string &key,
                                  const std::string &default_value) const {
  int index = FindKeyIndex(section, key);
  if (index < 0) return default_value;
  // keys_ and values_ are always pushed together, so the index found in keys_ is valid in values_.
  return values_.at(section)[static_cast<size_t>(index)];
}

int ConfigFile::GetInt(const std::string &section, const std::string &key,
                       int default_value) const {
  int index = FindKeyIndex(section, key);
  if (index < 0) return default_value;
  return std::atoi(values_.at(section)[static_cast<size_t>(index)].c_str());
}

int ConfigFile::FindKeyIndex(const std::string &section, const std::string &key) const {
  auto it = keys_.find(section);
  if (it == keys_.end()) return -1;
  const std::vector<std::string> &keys = it->second;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Comparing sizes first skips strcasecmp for keys of a different length.
    if (keys[i].size() == key.size() && strcasecmp(keys[i].c_str(), key.c_str()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool ConfigFile::ParseSectionLine(const platform::IniLine &line) {
  if (line.kind != platform::IniLine::Kind::kSection || line.name.empty() || !IsName(line.name)) {
    return false;
  }
  // Whatever follows the "]" is ignored.
  section_ = std::string(line.name);
  return true;
}

bool ConfigFile::ParseKeyValueLine(const platform::IniLine &line) {
  // Comments, lone words and keys other than names are not entries.
  if (line.kind != platform::IniLine::Kind::kEntry) return false;
  if (!IsName(line.name)) return false;
  const std::string_view v = line.value;
  std::string value;
  if (!v.empty()) {
    const char quote = v.front();
    size_t closing = std::string_view::npos;
    // A quoted value is the text up to the next matching quote, so 'a b' # c gives a b. An
    // unclosed quote falls through to the unquoted rule, and the quote stays part of the value.
    if (quote == '"' || quote == '\'') closing = v.find(quote, 1);
    if (closing != std::string_view::npos) {
      value = v.substr(1, closing - 1);
    } else {
      // An unquoted value ends at the first blank, tab, CR or "#".
      value = v.substr(0, v.find_first_of(" \t\r#"));
    }
    // Expansion runs after the quotes are removed, so quoted values are expanded as well.
    value = ExpandEnvVars(value);
  }
  // Duplicate keys are appended, not replaced; FindKeyIndex returns the earlier one.
  keys_[section_].emplace_back(line.name);
  values_[section_].push_back(value);
  return true;
}

std::string ConfigFile::ExpandEnvVars(const std::string &value) {
  std::string out = value;
  size_t pos = 0;
  while ((pos = out.find('$', pos)) != std::string::npos) {
    // The variable name runs from after the "$" to the next "\" or "/", or to the end of the
    // value.
    size_t name_end = out.find_first_of("\\/", pos + 1);
    if (name_end == std::string::npos) name_end = out.size();
    std::string name = out.substr(pos + 1, name_end - pos - 1);
    const char *env = name.empty() ? nullptr : std::getenv(name.c_str());
    if (env != nullptr) {
      std::string replacement(env);
      // For example, with HOME set to /h, "$HOME/x" becomes "/h/x", and pos = 0 + 2 + 1 = 3
      // resumes the scan at "x".
      out.replace(pos, name_end - pos, replacement);
      // Go on after the inserted text and the separator that follows it; inserted values
      // are never scanned again.
      pos += replacement.size() + 1;
    } else {
      // An unset variable or a lone "$" stays as written, and the scan resumes at the separator.
      pos = name_end;
    }
  }
  return out;
}
