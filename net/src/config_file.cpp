#include "config_file.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

constexpr const char *kGeneral = "general";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

ConfigFile::ConfigFile() : section_(kGeneral) {}

bool ConfigFile::Load(const std::string &path) {
  if (!path.empty()) path_ = path;
  if (path_.empty()) return false;
  section_ = kGeneral;
  keys_.clear();
  values_.clear();
  std::ifstream in(path_);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!ParseSectionLine(line)) ParseKeyValueLine(line);
  }
  return true;
}

std::string ConfigFile::GetString(const std::string &section, const std::string &key,
                                  const std::string &default_value) const {
  int index = FindKeyIndex(section, key);
  if (index < 0) return default_value;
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
    if (keys[i].size() == key.size() && strcasecmp(keys[i].c_str(), key.c_str()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool ConfigFile::ParseSectionLine(const std::string &line) {
  size_t b = 0;
  while (b < line.size() && IsBlank(line[b])) ++b;
  if (b == line.size() || line[b] != '[') return false;
  size_t close = line.find(']', b + 1);
  if (close == std::string::npos || close == b + 1) return false;
  for (size_t i = b + 1; i < close; ++i) {
    if (!IsNameChar(line[i])) return false;
  }
  section_ = line.substr(b + 1, close - b - 1);
  return true;
}

bool ConfigFile::ParseKeyValueLine(const std::string &line) {
  size_t b = 0;
  while (b < line.size() && IsBlank(line[b])) ++b;
  if (b == line.size()) return false;
  size_t c = line.find_first_of(" =\t\r", b);
  if (c == std::string::npos) return false;  // a lone word is not a key
  for (size_t i = b; i < c; ++i) {
    if (!IsNameChar(line[i])) return false;  // also rejects "#" and ";" comment lines
  }
  std::string key = line.substr(b, c - b);
  size_t v = c;
  while (v < line.size() && (IsBlank(line[v]) || line[v] == '=')) ++v;
  std::string value;
  if (v < line.size()) {
    char quote = line[v];
    size_t closing = std::string::npos;
    if (quote == '"' || quote == '\'') closing = line.find(quote, v + 1);
    if (closing != std::string::npos) {
      value = line.substr(v + 1, closing - v - 1);
    } else {
      size_t end = line.find_first_of(" \t\r#", v);
      value = line.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
    value = ExpandEnvVars(value);
  }
  keys_[section_].push_back(key);
  values_[section_].push_back(value);
  return true;
}

std::string ConfigFile::ExpandEnvVars(const std::string &value) {
  std::string out = value;
  size_t pos = 0;
  while ((pos = out.find('$', pos)) != std::string::npos) {
    size_t name_end = out.find_first_of("\\/", pos + 1);
    if (name_end == std::string::npos) name_end = out.size();
    std::string name = out.substr(pos + 1, name_end - pos - 1);
    const char *env = name.empty() ? nullptr : std::getenv(name.c_str());
    if (env != nullptr) {
      std::string replacement(env);
      out.replace(pos, name_end - pos, replacement);
      // Go on after the inserted text and the separator that follows it; inserted values
      // are never scanned again.
      pos += replacement.size() + 1;
    } else {
      pos = name_end;
    }
  }
  return out;
}
