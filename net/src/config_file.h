// Reader of the INI-like configuration files of the speech libraries: "[section]" headers,
// "key = value" lines, quoted values, "#" endings and $VAR expansion. Keys are matched
// without regard to ASCII case; when a key occurs twice the first occurrence wins.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/text/ini_line.h"

class ConfigFile {
 public:
  ConfigFile();
  virtual ~ConfigFile() = default;

  // Reads `path`, or the path given before when `path` is empty. False when there is no
  // path or the file does not open; the previous contents are gone either way.
  virtual bool Load(const std::string &path);

  std::string GetString(const std::string &section, const std::string &key,
                        const std::string &default_value) const;
  // The value read like atoi (leading blanks, optional sign, digits; 0 without digits).
  int GetInt(const std::string &section, const std::string &key, int default_value) const;

 private:
  int FindKeyIndex(const std::string &section, const std::string &key) const;
  bool ParseSectionLine(const platform::IniLine &line);
  bool ParseKeyValueLine(const platform::IniLine &line);
  static std::string ExpandEnvVars(const std::string &value);

  std::map<std::string, std::vector<std::string>> keys_;
  std::map<std::string, std::vector<std::string>> values_;
  std::string path_;
  std::string section_;
};
