// One INI file held in memory with the semantics of the Windows private-profile functions.
//
// The file is kept as its lines, each as the bytes it was read as, so that saving it
// again changes nothing but the lines an edit touched: other sections, keys, comments,
// blank lines and line endings come back byte for byte.
//
// Encodings: a file that begins with the UTF-16LE byte-order mark (FF FE) is UTF-16LE; one
// that begins with the UTF-8 byte-order mark (EF BB BF), or that holds bytes past ASCII and
// is valid UTF-8 throughout, is UTF-8 (as a UTF-8 editor saves it); any other file is code
// page 936 without a mark. An edit is written in the file's own encoding, so a file never
// ends up in two. Names and values cross this interface as UTF-8 and are converted at the
// boundary.
//
// Reading rules:
//   - a line "[name]" (blanks around the line and inside the brackets ignored) starts a
//     section; lines before the first section belong to none and cannot be reached;
//   - a line whose first non-blank character is ';' is a comment;
//   - any other non-blank line is "key=value", split at the first '='; blanks around key
//     and value are dropped; a line without '=' names a key that has no value;
//   - section and key names match without regard to case (ASCII, Latin-1, Greek, Cyrillic
//     and full-width Latin letters); the first section of a name wins, and within it the
//     first key of a name: later duplicates are never read or written.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

enum class ProfileEncoding {
  kCp936,    // code page 936, no byte-order mark
  kUtf16Le,  // UTF-16 little-endian, with its byte-order mark
  kUtf8,     // UTF-8, with or without its byte-order mark
};

struct ProfileEntry {
  std::string key;
  std::string value;  // blanks around it dropped, quotes kept; empty for a key without '='
};

class ProfileDocument {
 public:
  // An empty code page 936 document.
  ProfileDocument();

  // Takes the bytes of a file as they are; never fails (every byte sequence is some file).
  static ProfileDocument Parse(std::string_view bytes);

  // The bytes of the file: those read, with the edits made since.
  std::string Serialize() const;

  ProfileEncoding encoding() const { return encoding_; }
  // Switches the encoding the file is written in; every line is converted (what the new
  // encoding cannot hold becomes '?'). A file in no known encoding (bad_line) is converted
  // even to the encoding it is read in, which makes it a sound file of that encoding.
  void SetEncoding(ProfileEncoding encoding);

  // For a file that is valid in none of the encodings: the number (from 1) of its first bad
  // line, the first that breaks the encoding its first line past ASCII is in (UTF-8 after a
  // UTF-8 byte-order mark). Such a file is read as code page 936 (as UTF-8 after the mark),
  // bad bytes reading '?', and must not be written as it is: an edit would add text in one
  // encoding to text in another. 0 for every other file.
  size_t bad_line() const { return bad_line_; }

  // Makes the lookups (Find, Section) take constant time instead of a pass over the lines,
  // for a document that is read many times and not changed; any change drops the index.
  void BuildIndex();

  // The value of a key, or nothing when the section or key is missing or the key has no
  // '='. Like GetPrivateProfileString: a value enclosed in a matching pair of single or
  // double quotes loses them, and the value is cut to fit a buffer of `buffer_size` units
  // of the file's encoding with its terminating NUL, so at most buffer_size - 1 units
  // (bytes of code page 936, UTF-16 code units of a UTF-16 file) are kept. A UTF-8 file
  // counts as code page 936 would hold its text (one unit for ASCII, two for any other
  // character), so a value reads the same whichever of the two the file was saved in. The
  // cut never splits a character.
  std::optional<std::string> Find(std::string_view section, std::string_view key,
                                  size_t buffer_size) const;

  // The keys of the first section of that name, in file order, duplicates included.
  std::vector<ProfileEntry> Section(std::string_view section) const;

  // The names of the sections, in file order, each name once (as first spelt).
  std::vector<std::string> SectionNames() const;

  // Sets a key like WritePrivateProfileString: an existing key keeps its place, spelling
  // and the blanks before its value; a new key goes after the last key line of its
  // section; a new section goes at the end of the file. Returns false (and changes
  // nothing) when the text would not change. Names and value must pass CheckNames.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // Removes the first key of that name from its section. False when there was none.
  bool Erase(std::string_view section, std::string_view key);

  // Empty when section, key and value can be written so that they read back as given;
  // otherwise the reason: a name is empty, a text holds a line break or NUL, a key holds
  // '=' or starts with '[' or ';'.
  static std::string CheckNames(std::string_view section, std::string_view key,
                                std::string_view value);

 private:
  // One line of the file; offsets count units of the file's encoding within `raw`.
  struct Line {
    enum class Kind { kBlank, kComment, kSection, kKey, kOther };
    std::string raw;  // the line without its end, in the file's encoding
    std::string eol;  // its end ("\r\n", "\n", or empty on a last line without one)
    Kind kind = Kind::kBlank;
    std::u16string folded;  // section or key name, case-folded, for matching
    std::string name;       // the same name as spelt, in UTF-8
    bool has_value = false;
    size_t name_end = 0;     // end of the key name (blanks after it excluded)
    size_t value_begin = 0;  // start of the value: after '=' and the blanks after it
    size_t value_end = 0;    // end of the value (blanks after it excluded)
  };

  // First section of each name, and within it the first key of each name, by folded name.
  struct Index {
    std::unordered_map<std::u16string, size_t> sections;
    std::unordered_map<size_t, std::unordered_map<std::u16string, size_t>> keys;
  };

  std::optional<size_t> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(size_t section_line, std::string_view key) const;
  std::u16string Folded(std::string_view name) const;
  void Analyse(Line &line) const;
  std::string Encode(std::string_view utf8) const;
  std::string LineEnd() const;
  void FindBadLine();

  ProfileEncoding encoding_;
  std::string bom_;
  std::vector<Line> lines_;
  std::string tail_;  // a last odd byte of a UTF-16 file, kept as it was
  size_t bad_line_ = 0;
  std::shared_ptr<const Index> index_;  // shared by copies, dropped by every change
};

// The longest start of a UTF-8 text that fits a buffer of `buffer_size` units of the
// encoding with its terminating NUL (the cut GetPrivateProfileString makes), counting each
// character at the units it takes in that encoding (in code page 936 for a UTF-8 file, as
// Find does); never splits a character.
std::string CutForBuffer(std::string_view utf8, ProfileEncoding encoding, size_t buffer_size);

}  // namespace platform
