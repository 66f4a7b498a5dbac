// Polyphone exceptions: which reading of a character applies in which words. The text
// comes from SyExEx.txt beside the program or from the built-in list; every line names a
// character, one of its readings and either a marker or a word.
#include <unistd.h>

#include <algorithm>

#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_PY.h"
#include "chardata/uSyExExConst.h"
#include "platform/fs/whole_file.h"
#include "platform/text/text_codec.h"

namespace chardata {
namespace {

constexpr uint32_t kTagA = 0x40000000;
constexpr uint32_t kTagX = 0x80000000;

// UTF-16 bytes without their byte-order mark; lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
  }
  return TextToUtf8(units);
}

// Splits text into lines at CR LF, LF or CR.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool IsBlank(char32_t c) {
  return c == U'\t' || c == U' ';
}

std::vector<std::u32string> SplitFields(const std::u32string &line) {
  std::vector<std::u32string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

struct Entry {
  std::u32string Text;
  uint32_t Tag = 0;
  std::optional<TExceptionWordList> Words;
};

}  // namespace

std::string THZPY::ExceptionFilePath() {
  std::string exe(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return "SyExEx.txt";
  exe.resize(static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return exe.substr(0, slash + 1) + "SyExEx.txt";
}

void THZPY::ImportExceptions(const std::vector<std::string> *source) {
  if (source == nullptr) {
    ImportExceptionsFromFile(ExceptionFilePath());
    return;
  }
  if (!source->empty()) ExceptionText_ = *source;
  ImportExceptionLines(ExceptionText_);
}

void THZPY::ImportExceptionsFromFile(const std::string &path) {
  // Missing, unreadable or larger than the limit: the built-in text instead.
  std::string bytes;
  const bool use_file =
      platform::ReadWholeFile(path, kMaxExceptionFileSize, bytes) == platform::ReadResult::kOk;
  std::string text;
  if (!use_file) {
    text = std::string(BuiltinExceptionText());
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  } else {
    text = platform::Cp936ToUtf8(bytes);
  }
  ExceptionText_ = SplitLines(text);
  ImportExceptionLines(ExceptionText_);
}

void THZPY::ClearExceptionLists() {
  for (uint32_t cp : SlotOwners_) ExceptionSlotOf_[cp] = 0;
  SlotOwners_.clear();
  ExceptionSlots_.clear();
}

bool THZPY::AllHaveReadings(std::string_view text) const {
  for (char32_t cp : Utf8ToCodePoints(text)) {
    if (cp >= kPinyinCodePointLimit || Lists_[cp].Count == 0) return false;
  }
  return true;
}

void THZPY::ImportExceptionLines(const std::vector<std::string> &lines) {
  ClearExceptionLists();
  ExceptionSlots_.resize(static_cast<size_t>(PolyphoneCount_) + 1);

  // 1. Candidate entries: "<char>\t<toneless spelling>[\t<word>]" with a marker tag.
  std::vector<Entry> entries;
  for (const auto &raw : lines) {
    std::u32string line = Utf8ToCodePoints(raw);
    if (line.size() < 3 || line[0] == U'#' || line[0] == U';') continue;
    if (!IsBlank(line[1])) continue;
    // Characters past the table's range have no readings, so they cannot be polyphones.
    if (line[0] >= kPinyinCodePointLimit || Lists_[line[0]].Count < 2) continue;
    std::vector<std::u32string> fields = SplitFields(line);
    if (fields.size() < 2) continue;
    std::string spelling;
    int tone = 0, index = 0;
    if (!FindSyllable(CodePointsToUtf8(fields[1]), spelling, tone, false, index)) continue;
    Entry entry;
    entry.Text = fields[0] + U"\t" + Utf8ToCodePoints(spelling);
    if (fields.size() >= 3) {
      if (fields[2][0] == U'A') {
        entry.Tag = kTagA;
      } else if (fields[2][0] == U'X') {
        entry.Tag = kTagX;
      } else {
        entry.Text += U"\t" + fields[2];
      }
    }
    entries.push_back(std::move(entry));
  }

  // 2. Code-point order puts each group line right before its words (tab sorts first);
  //    of identical lines the first one stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry &a, const Entry &b) { return a.Text < b.Text; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry &a, const Entry &b) { return a.Text == b.Text; }),
                entries.end());

  // 3. Attach words to their groups.
  std::vector<Entry> groups;
  std::u32string current;
  for (auto &entry : entries) {
    size_t tab = entry.Text.size() > 3 ? entry.Text.find(U'\t', 3) : std::u32string::npos;
    if (tab != std::u32string::npos) {
      // A word counts only for the group it names, and only when that group has a line
      // of its own; it must contain the group's character.
      if (groups.empty() || entry.Text.compare(0, tab, current) != 0) continue;
      std::u32string word = entry.Text.substr(tab + 1);
      uint8_t flags = 0;
      if (!word.empty() && word.back() == U'$') {
        word.pop_back();
        flags |= kWordAtEnd;
      }
      if (!word.empty() && word.front() == U'^') {
        word.erase(0, 1);
        flags |= kWordAtStart;
      }
      if (word.empty() || word.find(current[0]) == std::u32string::npos) continue;
      std::string utf8 = CodePointsToUtf8(word);
      if (!AllHaveReadings(utf8)) flags |= kWordHasUnknown;
      groups.back().Words->push_back({std::move(utf8), flags});
    } else if (entry.Text != current) {
      current = entry.Text;
      entry.Words.emplace();
      groups.push_back(std::move(entry));
    }
  }

  // 4. One slot per character; each group fills the position of its reading.
  uint16_t slot = 0;
  char32_t previous = 0;
  for (auto &group : groups) {
    char32_t ch = group.Text[0];
    std::string spelling = CodePointsToUtf8(group.Text.substr(2, 6));
    if (ch != previous || slot == 0) ++slot;
    previous = ch;
    const TCodePointList &list = Lists_[ch];
    if (ExceptionSlotOf_[ch] == 0) SlotOwners_.push_back(ch);
    ExceptionSlotOf_[ch] = slot;
    TExceptionSlot &s = ExceptionSlots_[slot];
    s.ReadingCount = list.Count;
    for (int r = 0; r < list.Count; ++r) {
      if (SpellingEntry(EntryOf(list, r)).Spelling != spelling) continue;
      size_t pos = static_cast<size_t>(r) + 1;
      if (!group.Words->empty()) s.WordLists[static_cast<size_t>(r)] = std::move(group.Words);
      s.EntrySet |= static_cast<uint8_t>(1u << pos);
      if (group.Tag & (kTagA | kTagX)) s.ASet |= static_cast<uint8_t>(1u << pos);
      if (group.Tag & kTagX) s.XSet |= static_cast<uint8_t>(1u << pos);
      break;
    }
  }
}

}  // namespace chardata
