// theme.ini by key: the values of the 80 rows of TThemeSet read from and written to the
// section "Morvik Theme", through the private-profile layer. A file is UTF-16LE with its
// byte-order mark or code page 936 without one; readers take either. Rewriting a file
// keeps its other sections, keys, comments and line ends as they were.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_document.h"

namespace themetool {

// The value of every row's key (heading rows too), "" when absent; values.size() is 80.
// False, with the reason in error, when the file cannot be read (missing included).
bool ReadThemeValues(const std::string &path, std::vector<std::string> &values, std::string &error);

// When the vertical background (输入栏竖排背景图) is empty, gives every vertical
// parameter whose value is blank the value of its horizontal twin, in twin order.
void FillVerticalTwins(std::vector<std::string> &values);

// Writes the rows in table order, headings skipped: each key = its value (a blank value
// as empty), except image rows with a blank value, which are not written so that a value
// already in the file stays. The file is made or rewritten in UTF-16LE with its mark when
// unicode, else in code page 936 (characters it lacks become '?'). Missing rows count as
// blank. False, with the reason in error, when it cannot be written or a value holds a
// line break; the file is then as it was.
bool WriteThemeValues(const std::string &path, const std::vector<std::string> &values, bool unicode,
                      std::string &error);

// The value is empty or only blanks.
bool IsBlank(const std::string &value);

// The whole theme.ini as a document, for readers that take keys one by one. False, with
// the reason in error, when the file cannot be read (missing included) or is too large
// to be a theme.ini.
bool ReadThemeDocument(const std::string &path, platform::ProfileDocument &doc, std::string &error);
// The document has a section "Morvik Theme" (in any letter case): it is a theme.ini at all.
bool HasThemeSection(const platform::ProfileDocument &doc);
// The whole value of every row's key (heading rows too) in section "Morvik Theme", as
// ThemeValue gives each ("" when absent); values.size() is 80. One pass over the section,
// however many keys it has.
std::vector<std::string> ThemeValues(const platform::ProfileDocument &doc);
// The whole value of a key of section "Morvik Theme" ("" when absent).
std::string ThemeValue(const platform::ProfileDocument &doc, std::string_view key);

}  // namespace themetool
