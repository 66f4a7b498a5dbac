// The line syntax of INI-style files, shared by every reader of one (the speech libraries'
// configuration files, the font settings file): a line is blank, a comment, a section
// header or an entry. What a reader accepts as a section name or a key, and what it makes
// of a value, stays the reader's own rule; this only cuts the line into its parts.
//
//   blank    nothing but blanks (space, tab, CR, LF)
//   comment  the first non-blank character is ';' or '#'
//   section  the first non-blank character is '[' and a ']' follows; the name is the text
//            between them, and whatever follows the ']' is handed back as well
//   entry    a key, a separator and a value; see IniKeyEnd for where the key ends
//
// Any thread.
#pragma once

#include <string_view>

namespace platform {

// Where the key of an entry ends.
enum class IniKeyEnd {
  // At the first '=': keys may hold blanks ("Face & Face (TrueType) = file.ttf"); the
  // separator is that '='.
  kEquals,
  // At the first blank or '=': "key value", "key = value" and "key==value" are all entries;
  // the separator is every blank and '=' that follows the key.
  kBlankOrEquals,
};

struct IniLine {
  enum class Kind { kBlank, kComment, kSection, kEntry, kOther };
  Kind kind = Kind::kBlank;
  // kSection: the text between '[' and the first ']', as written. kEntry: the key, without
  // the blanks around it (it may be empty: "=value").
  std::string_view name;
  // kSection: what follows the ']'. kEntry: the value, without the blanks around it.
  std::string_view value;
};

// kOther for a line that is none of the four: a lone word, or a key without a separator.
IniLine SplitIniLine(std::string_view line, IniKeyEnd key_end);

}  // namespace platform
