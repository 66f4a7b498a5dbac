// Parses arbitrary bytes as an INI file and checks what must hold for every file: it is
// written back byte for byte, every read respects its bound, the index finds what a pass
// over the lines finds, a key that is set reads back while every other section stays as it
// was, and a conversion to any encoding gives a sound file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_document.h"
#include "platform/text/text_codec.h"
#include "platform/text/utf16_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

size_t Units(const std::string &utf8, platform::ProfileEncoding encoding) {
  // A UTF-8 file's bound counts as code page 936 would hold the text.
  if (encoding == platform::ProfileEncoding::kUtf16Le) return platform::Utf8ToUtf16(utf8).size();
  return platform::Utf8ToCp936(utf8).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  platform::ProfileDocument doc = platform::ProfileDocument::Parse(bytes);
  Check(doc.Serialize() == bytes);

  platform::ProfileDocument indexed = doc;
  indexed.BuildIndex();
  const std::vector<std::string> names = doc.SectionNames();
  const size_t bound = size % 37;
  std::vector<std::vector<platform::ProfileEntry>> sections;
  for (const std::string &name : names) {
    sections.push_back(doc.Section(name));
    Check(indexed.Section(name).size() == sections.back().size());
    for (const platform::ProfileEntry &entry : sections.back()) {
      const std::optional<std::string> value = doc.Find(name, entry.key, bound);
      Check(indexed.Find(name, entry.key, bound) == value);
      if (value) {
        Check(bound == 0 ? value->empty() : Units(*value, doc.encoding()) <= bound - 1);
      }
    }
  }

  // Set a key of the first section (or of a new one) and read the file again.
  const std::string section = names.empty() ? "fuzz" : names.front();
  std::string key = "k" + std::to_string(size);
  if (!sections.empty() && !sections.front().empty()) key = sections.front().front().key;
  const std::string value = "v" + std::to_string(size % 1000);
  if (platform::ProfileDocument::CheckNames(section, key, value).empty()) {
    doc.Set(section, key, value);
    const platform::ProfileDocument again = platform::ProfileDocument::Parse(doc.Serialize());
    Check(again.Find(section, key, SIZE_MAX) == value);
    for (size_t i = 1; i < names.size(); ++i) {
      const std::vector<platform::ProfileEntry> now = again.Section(names[i]);
      Check(now.size() == sections[i].size());
      for (size_t j = 0; j < now.size(); ++j) {
        Check(now[j].key == sections[i][j].key && now[j].value == sections[i][j].value);
      }
    }
  }

  const platform::ProfileEncoding encodings[] = {platform::ProfileEncoding::kCp936,
                                                 platform::ProfileEncoding::kUtf8,
                                                 platform::ProfileEncoding::kUtf16Le};
  doc.SetEncoding(encodings[size % 3]);
  Check(doc.bad_line() == 0);
  (void)platform::ProfileDocument::Parse(doc.Serialize()).SectionNames();
  return 0;
}
