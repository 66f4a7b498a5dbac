#include "platform/profile/profile_document.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/text_codec.h"
#include "platform/text/utf16_codec.h"

namespace platform {
namespace {

const std::string kUtf16Bom("\xFF\xFE", 2);
const std::string kUtf8Bom("\xEF\xBB\xBF", 3);

// The text of a line as units of its encoding: bytes of code page 936 or UTF-8, or UTF-16
// code units read from little-endian byte pairs.
class Units {
 public:
  Units(std::string_view raw, ProfileEncoding encoding)
      : raw_(raw),
        wide_(encoding == ProfileEncoding::kUtf16Le),
        utf8_(encoding == ProfileEncoding::kUtf8) {}

  size_t size() const { return wide_ ? raw_.size() / 2 : raw_.size(); }

  uint32_t operator[](size_t i) const {
    if (!wide_) return static_cast<uint8_t>(raw_[i]);
    return static_cast<uint8_t>(raw_[2 * i]) | (static_cast<uint8_t>(raw_[2 * i + 1]) << 8);
  }

  // Units taken by the character that starts at unit i: a code page 936 lead byte with a
  // valid trail byte, or a UTF-16 surrogate pair, takes two; a UTF-8 character its bytes
  // (a byte that starts none, one).
  size_t CharLength(size_t i) const {
    const uint32_t u = (*this)[i];
    if (utf8_) return u < 0x80 ? 1 : std::max<size_t>(Utf8SequenceLength(raw_, i), 1);
    if (i + 1 >= size()) return 1;
    const uint32_t next = (*this)[i + 1];
    if (wide_) return (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) ? 2 : 1;
    return (u >= 0x81 && u <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) ? 2 : 1;
  }

  // What a character of `length` units counts against a read's bound: its units, except
  // that a UTF-8 character counts as code page 936 would hold it.
  size_t Cost(size_t length) const { return utf8_ && length > 1 ? 2 : length; }

  // Bytes of units [begin, end).
  std::string_view Slice(size_t begin, size_t end) const {
    const size_t width = wide_ ? 2 : 1;
    return raw_.substr(begin * width, (end - begin) * width);
  }

 private:
  std::string_view raw_;
  bool wide_;
  bool utf8_;
};

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// The text with every byte that starts no UTF-8 character replaced by '?', as code page
// 936 text reads its bad bytes.
std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      out += '?';
      ++at;
    } else {
      out += text.substr(at, length);
      at += length;
    }
  }
  return out;
}

// ASCII is the same in code page 936 and UTF-8: most names and values need no converter.
std::string Decode(std::string_view raw, ProfileEncoding encoding) {
  if (encoding == ProfileEncoding::kUtf16Le) return Utf16ToUtf8(Utf16LeBytesToUnits(raw));
  if (IsAscii(raw)) return std::string(raw);
  if (encoding == ProfileEncoding::kUtf8) return ValidUtf8(raw);
  return Cp936ToUtf8(raw);
}

std::string EncodeAs(std::string_view utf8, ProfileEncoding encoding) {
  if (encoding == ProfileEncoding::kUtf16Le) return UnitsToUtf16LeBytes(Utf8ToUtf16(utf8));
  if (IsAscii(utf8)) return std::string(utf8);
  if (encoding == ProfileEncoding::kUtf8) return ValidUtf8(utf8);
  return Utf8ToCp936(utf8);
}

bool ValidIn(std::string_view raw, ProfileEncoding encoding) {
  if (IsAscii(raw)) return true;
  return encoding == ProfileEncoding::kUtf8 ? IsValidUtf8(raw) : IsValidCp936(raw);
}

bool IsBlank(uint32_t u) {
  return u == ' ' || u == '\t' || u == '\r' || u == '\v' || u == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(static_cast<uint8_t>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsBlank(static_cast<uint8_t>(text.back()))) text.remove_suffix(1);
  return text;
}

// Upper-cases the letters that have a plain case pair: ASCII, Latin-1, Greek, Cyrillic and
// full-width Latin. Other units, surrogates included, stay as they are.
std::u16string FoldCase(std::u16string text) {
  for (char16_t &c : text) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x450 && c <= 0x45F) {
      c = static_cast<char16_t>(c - 0x50);
    } else if (c >= 0xFF41 && c <= 0xFF5A) {
      c = static_cast<char16_t>(c - 0xFF41 + 0xFF21);
    }
  }
  return text;
}

}  // namespace

std::string CutForBuffer(std::string_view utf8, ProfileEncoding encoding, size_t buffer_size) {
  if (buffer_size == 0) return {};
  size_t room = buffer_size - 1;
  size_t at = 0;
  while (at < utf8.size()) {
    const uint8_t lead = static_cast<uint8_t>(utf8[at]);
    size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (bytes > utf8.size() - at) bytes = utf8.size() - at;
    // Code page 936 holds every non-ASCII character in two bytes (or as one '?', which
    // this over-counts); UTF-16 needs a surrogate pair past the first plane.
    size_t units = 1;
    if (encoding != ProfileEncoding::kUtf16Le) {
      units = lead < 0x80 ? 1 : 2;
    } else if (bytes == 4) {
      units = 2;
    }
    if (units > room) break;
    room -= units;
    at += bytes;
  }
  return std::string(utf8.substr(0, at));
}

ProfileDocument::ProfileDocument() : encoding_(ProfileEncoding::kCp936) {}

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
  ProfileDocument doc;
  if (bytes.substr(0, 2) == kUtf16Bom) {
    doc.encoding_ = ProfileEncoding::kUtf16Le;
    doc.bom_ = kUtf16Bom;
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      doc.tail_ = std::string(bytes.substr(bytes.size() - 1));
      bytes.remove_suffix(1);
    }
  } else if (bytes.substr(0, 3) == kUtf8Bom) {
    doc.encoding_ = ProfileEncoding::kUtf8;
    doc.bom_ = kUtf8Bom;
    bytes.remove_prefix(3);
  } else if (!IsAscii(bytes) && IsValidUtf8(bytes)) {
    doc.encoding_ = ProfileEncoding::kUtf8;
  }
  const Units units(bytes, doc.encoding_);
  size_t start = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != '\n') continue;
    const size_t body_end = (i > start && units[i - 1] == '\r') ? i - 1 : i;
    Line line;
    line.raw = std::string(units.Slice(start, body_end));
    line.eol = std::string(units.Slice(body_end, i + 1));
    doc.lines_.push_back(std::move(line));
    start = i + 1;
  }
  if (start < units.size()) {
    Line line;
    line.raw = std::string(units.Slice(start, units.size()));
    doc.lines_.push_back(std::move(line));
  }
  for (Line &line : doc.lines_) doc.Analyse(line);
  doc.FindBadLine();
  return doc;
}

void ProfileDocument::FindBadLine() {
  bad_line_ = 0;
  const auto first_not_in = [&](ProfileEncoding encoding) -> size_t {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!ValidIn(lines_[i].raw, encoding)) return i + 1;
    }
    return 0;
  };
  if (encoding_ == ProfileEncoding::kUtf16Le) return;
  if (encoding_ == ProfileEncoding::kUtf8) {
    bad_line_ = first_not_in(ProfileEncoding::kUtf8);  // only after a byte-order mark
    return;
  }
  if (first_not_in(ProfileEncoding::kCp936) == 0) return;
  // Neither UTF-8 nor code page 936 throughout. The first line past ASCII tells which
  // encoding the file began in (a UTF-8 file that had code page 936 lines added to it, as
  // earlier versions of the service did, begins in UTF-8); the line to report is the first
  // that breaks it.
  for (const Line &line : lines_) {
    if (IsAscii(line.raw)) continue;
    bad_line_ =
        first_not_in(IsValidUtf8(line.raw) ? ProfileEncoding::kUtf8 : ProfileEncoding::kCp936);
    return;
  }
}

void ProfileDocument::Analyse(Line &line) const {
  const Units u(line.raw, encoding_);
  line.kind = Line::Kind::kBlank;
  line.folded.clear();
  line.name.clear();
  line.has_value = false;
  size_t begin = 0;
  size_t end = u.size();
  while (begin < end && IsBlank(u[begin])) ++begin;
  while (end > begin && IsBlank(u[end - 1])) --end;
  if (begin == end) return;
  if (u[begin] == ';') {
    line.kind = Line::Kind::kComment;
    return;
  }
  const auto set_name = [&](size_t from, size_t to) {
    while (from < to && IsBlank(u[from])) ++from;
    while (to > from && IsBlank(u[to - 1])) --to;
    line.name = Decode(u.Slice(from, to), encoding_);
    line.folded = FoldCase(Utf8ToUtf16(line.name));
    return to;
  };
  // Scans whole characters only: a code page 936 trail byte may equal ']' but never '='.
  size_t close = end;
  size_t equals = end;
  for (size_t i = begin; i < end; i += u.CharLength(i)) {
    if (u[i] == ']') close = i;
    if (u[i] == '=' && equals == end) equals = i;
  }
  if (u[begin] == '[' && close != end) {
    line.kind = Line::Kind::kSection;
    set_name(begin + 1, close);
    return;
  }
  if (equals == end) {
    line.kind = Line::Kind::kKey;
    line.name_end = set_name(begin, end);
    line.value_begin = line.value_end = end;
    return;
  }
  line.name_end = set_name(begin, equals);
  line.kind = line.name.empty() ? Line::Kind::kOther : Line::Kind::kKey;
  line.has_value = true;
  size_t value = equals + 1;
  while (value < end && IsBlank(u[value])) ++value;
  line.value_begin = value;
  line.value_end = end;
}

std::string ProfileDocument::Serialize() const {
  std::string out = bom_;
  for (const Line &line : lines_) {
    out += line.raw;
    out += line.eol;
  }
  out += tail_;
  return out;
}

void ProfileDocument::SetEncoding(ProfileEncoding encoding) {
  if (encoding == encoding_ && bad_line_ == 0) return;
  const ProfileEncoding from = encoding_;
  if (encoding != from) {
    // A UTF-8 file made from another is written without a mark, as most editors save it.
    bom_ = encoding == ProfileEncoding::kUtf16Le ? kUtf16Bom : std::string();
    tail_.clear();
  }
  encoding_ = encoding;
  index_.reset();
  for (Line &line : lines_) {
    line.raw = EncodeAs(Decode(line.raw, from), encoding);
    line.eol = EncodeAs(Decode(line.eol, from), encoding);
    Analyse(line);
  }
  bad_line_ = 0;
}

void ProfileDocument::BuildIndex() {
  auto index = std::make_shared<Index>();
  std::unordered_map<std::u16string, size_t> *keys = nullptr;  // of a first section
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line &line = lines_[i];
    if (line.kind == Line::Kind::kSection) {
      keys = nullptr;
      if (line.folded.empty()) continue;
      if (index->sections.emplace(line.folded, i).second) keys = &index->keys[i];
    } else if (line.kind == Line::Kind::kKey && keys != nullptr && !line.folded.empty()) {
      keys->emplace(line.folded, i);
    }
  }
  index_ = std::move(index);
}

std::string ProfileDocument::Encode(std::string_view utf8) const {
  return EncodeAs(utf8, encoding_);
}

std::string ProfileDocument::LineEnd() const {
  for (const Line &line : lines_) {
    if (!line.eol.empty()) return line.eol;
  }
  return Encode("\r\n");
}

// A name as it is matched: as it would be written, what the encoding cannot hold reading
// '?', and case-folded.
std::u16string ProfileDocument::Folded(std::string_view name) const {
  return FoldCase(Utf8ToUtf16(Decode(Encode(TrimBlanks(name)), encoding_)));
}

std::optional<size_t> ProfileDocument::FindSection(std::string_view section) const {
  const std::u16string want = Folded(section);
  if (want.empty()) return std::nullopt;
  if (index_) {
    const auto found = index_->sections.find(want);
    if (found == index_->sections.end()) return std::nullopt;
    return found->second;
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Kind::kSection && lines_[i].folded == want) return i;
  }
  return std::nullopt;
}

std::optional<size_t> ProfileDocument::FindKey(size_t section_line, std::string_view key) const {
  const std::u16string want = Folded(key);
  if (want.empty()) return std::nullopt;
  if (index_) {
    const auto section = index_->keys.find(section_line);
    if (section == index_->keys.end()) return std::nullopt;
    const auto found = section->second.find(want);
    if (found == section->second.end()) return std::nullopt;
    return found->second;
  }
  for (size_t i = section_line + 1; i < lines_.size(); ++i) {
    const Line &line = lines_[i];
    if (line.kind == Line::Kind::kSection) break;
    if (line.kind == Line::Kind::kKey && line.folded == want) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ProfileDocument::Find(std::string_view section, std::string_view key,
                                                 size_t buffer_size) const {
  const std::optional<size_t> s = FindSection(section);
  if (!s) return std::nullopt;
  const std::optional<size_t> k = FindKey(*s, key);
  if (!k || !lines_[*k].has_value) return std::nullopt;
  const Line &line = lines_[*k];
  const Units u(line.raw, encoding_);
  size_t begin = line.value_begin;
  size_t end = line.value_end;
  if (end - begin >= 2 && (u[begin] == '"' || u[begin] == '\'') && u[end - 1] == u[begin]) {
    ++begin;
    --end;
  }
  size_t room = buffer_size == 0 ? 0 : buffer_size - 1;
  size_t cut = begin;
  while (cut < end) {
    const size_t length = u.CharLength(cut);
    const size_t cost = u.Cost(length);
    if (cost > room || cut + length > end) break;
    room -= cost;
    cut += length;
  }
  return Decode(u.Slice(begin, cut), encoding_);
}

std::vector<ProfileEntry> ProfileDocument::Section(std::string_view section) const {
  std::vector<ProfileEntry> entries;
  const std::optional<size_t> s = FindSection(section);
  if (!s) return entries;
  for (size_t i = *s + 1; i < lines_.size(); ++i) {
    const Line &line = lines_[i];
    if (line.kind == Line::Kind::kSection) break;
    if (line.kind != Line::Kind::kKey) continue;
    const Units u(line.raw, encoding_);
    entries.push_back({line.name, Decode(u.Slice(line.value_begin, line.value_end), encoding_)});
  }
  return entries;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
  std::vector<std::string> names;
  std::vector<const std::u16string *> seen;
  for (const Line &line : lines_) {
    if (line.kind != Line::Kind::kSection || line.folded.empty()) continue;
    bool known = false;
    for (const std::u16string *s : seen) known = known || *s == line.folded;
    if (known) continue;
    seen.push_back(&line.folded);
    names.push_back(line.name);
  }
  return names;
}

std::string ProfileDocument::CheckNames(std::string_view section, std::string_view key,
                                        std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  const auto has_break = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (section.empty()) return "empty section name";
  if (key.empty()) return "empty key name";
  if (has_break(section) || has_break(key) || has_break(value)) {
    return "line break or NUL in a section name, key name or value";
  }
  if (key.find('=') != std::string_view::npos) return "'=' in a key name";
  if (key.front() == '[' || key.front() == ';') return "key name starting with '[' or ';'";
  return {};
}

bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!CheckNames(section, key, value).empty()) return false;
  index_.reset();
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  const std::string encoded = Encode(value);
  const std::optional<size_t> s = FindSection(section);
  if (s) {
    if (const std::optional<size_t> k = FindKey(*s, key)) {
      Line &line = lines_[*k];
      const Units u(line.raw, encoding_);
      std::string raw;
      if (line.has_value) {
        if (u.Slice(line.value_begin, line.value_end) == encoded) return false;
        raw = std::string(u.Slice(0, line.value_begin));
      } else {
        raw = std::string(u.Slice(0, line.name_end)) + Encode("=");
      }
      line.raw = raw + encoded;
      Analyse(line);
      return true;
    }
    // After the section's last key, so that blank lines and comments that lead into the
    // next section stay in front of it.
    size_t after = *s;
    for (size_t i = *s + 1; i < lines_.size(); ++i) {
      if (lines_[i].kind == Line::Kind::kSection) break;
      if (lines_[i].kind == Line::Kind::kKey || lines_[i].kind == Line::Kind::kOther) after = i;
    }
    if (lines_[after].eol.empty()) lines_[after].eol = LineEnd();
    Line line;
    line.raw = Encode(key) + Encode("=") + encoded;
    line.eol = LineEnd();
    Analyse(line);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(line));
    return true;
  }
  const std::string eol = LineEnd();
  if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
  Line header;
  header.raw = Encode("[") + Encode(section) + Encode("]");
  header.eol = eol;
  Analyse(header);
  Line line;
  line.raw = Encode(key) + Encode("=") + encoded;
  line.eol = eol;
  Analyse(line);
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(line));
  return true;
}

bool ProfileDocument::Erase(std::string_view section, std::string_view key) {
  const std::optional<size_t> s = FindSection(section);
  if (!s) return false;
  const std::optional<size_t> k = FindKey(*s, key);
  if (!k) return false;
  index_.reset();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*k));
  return true;
}

}  // namespace platform
