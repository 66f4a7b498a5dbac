// INI files read and written with the semantics of the Windows private-profile functions
// (GetPrivateProfileString, GetPrivateProfileInt, WritePrivateProfileString,
// GetPrivateProfileSection, GetPrivateProfileSectionNames), which the service's settings
// and the theme editor's theme.ini rely on. The rules for names, values, duplicates,
// comments and encodings are those of ProfileDocument (profile_document.h): names and
// values are UTF-8 here and code page 936, UTF-8 or UTF-16LE in the file.
//
// Size bounds. A read takes `buffer_size`, the size of the caller's buffer in the units
// the Windows function would have filled, terminating NUL included, so at most
// buffer_size - 1 units come back:
//   - code page 936 files (no byte-order mark): bytes of code page 936, as the ANSI
//     functions count (the service reads with 200 and gets at most 199 bytes); UTF-8 files
//     count the same, as their text would take in code page 936;
//   - UTF-16LE files: UTF-16 code units, as the wide functions count (the theme editor).
// A missing file counts as code page 936. The cut never splits a character, and the
// result, converted to UTF-8, may be longer in bytes than the bound.
//
// Only regular files of at most kProfileSizeLimit bytes (profile_file.h) are read or
// written; anything else (a device, a FIFO, a folder, a larger file) reads as a missing
// file and is never written. A file in no known encoding (ProfileDocument::bad_line) is
// read, but a write that would change it is refused.
//
// Files are never held open. A read takes the file as it is at that moment. A write locks
// the file (flock, so that writers in other processes and threads wait for each other
// and no key is lost), reads it, writes the whole new text to a temporary file in the
// same folder, syncs it and renames it over the file: a write that fails leaves the old
// file as it was. The file keeps its permission bits. Writes never create folders. A file
// the caller may not write (no write permission) is refused, as on Windows. A write
// through a symbolic link changes the file it leads to, and creates it when the link
// leads to a name where no file is yet.
//
// Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_document.h"
#include "platform/profile/profile_file.h"

namespace platform {

// The value of [section] key, or `default_value` (trailing blanks dropped) when the file,
// section or key is missing or the key has no '='. An empty value is returned as empty,
// not replaced by the default. Either is cut to `buffer_size` as described above.
std::string ReadProfileString(const std::string &path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size);

// The value of [section] key as an integer, like GetPrivateProfileInt: `default_value`
// when the key is missing or its value is empty; otherwise blanks, an optional sign and
// decimal digits, or hexadecimal digits after "0x", up to the first other character
// (0 when there are no digits), wrapping modulo 2^32.
int ReadProfileInt(const std::string &path, std::string_view section, std::string_view key,
                   int default_value);

// Sets [section] key = value, creating the file, the section or the key as needed. An
// unchanged value leaves the file untouched. False, with the reason in `error` when
// given, when the file cannot be written or the names cannot be written
// (ProfileDocument::CheckNames).
bool WriteProfileString(const std::string &path, std::string_view section, std::string_view key,
                        std::string_view value, std::string *error = nullptr);

// The keys and values of [section], in file order (empty when missing).
std::vector<ProfileEntry> ReadProfileSection(const std::string &path, std::string_view section);

// The section names of the file, in file order, each once (empty when missing).
std::vector<std::string> ReadProfileSectionNames(const std::string &path);

// The whole file as a document (an empty one when the file is missing or unreadable).
ProfileDocument ReadProfileDocument(const std::string &path);

// Several edits as one write under the file's lock: loads the file (empty when missing),
// runs `edit` on it and writes the result when its text changed. Use it to change many
// keys at once or to change the file's encoding (ProfileDocument::SetEncoding).
bool UpdateProfile(const std::string &path, const std::function<void(ProfileDocument &)> &edit,
                   std::string *error = nullptr);

}  // namespace platform
