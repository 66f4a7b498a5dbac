/*
 * Builds an utterance's text as UTF-8 and converts it to code page 936, then cuts such text at
 * character boundaries so each piece can be handed out on its own.
 */
#include "standins/msc/result_text.h"

#include <cstdio>

#include "platform/text/text_codec.h"

namespace morvik::standin::msc {

std::string UtteranceText(int number, int speech_ms, int peak) {
  // Rounds milliseconds to tenths, half up: 1450 ms gives (1450+50)/100 = 15, shown as 1.5; 1449
  // ms gives 14, shown as 1.4.
  int tenths = (speech_ms + 50) / 100;
  char utf8[128];
  snprintf(utf8, sizeof utf8, "第%d句：时长%d.%d秒，峰值%d。", number, tenths / 10, tenths % 10,
           peak);
  return platform::Utf8ToCp936(utf8);
}

std::vector<std::string> SplitIntoPieces(const std::string &gbk, int pieces) {
  std::vector<size_t> starts;  // byte offset of every character
  for (size_t i = 0; i < gbk.size();) {
    starts.push_back(i);
    unsigned char lead = static_cast<unsigned char>(gbk[i]);
    // A lead byte from 0x81 to 0xFE starts a two-byte character unless it is the text's last byte,
    // which is then counted as a one-byte character.
    i += (lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
  }
  size_t chars = starts.size();
  size_t n = pieces < 1 ? 1 : static_cast<size_t>(pieces);
  // Caps the piece count at the character count, so empty text yields no pieces at all.
  if (n > chars) n = chars;
  std::vector<std::string> out;
  for (size_t p = 0; p < n; ++p) {
    // Piece p covers characters chars*p/n up to chars*(p+1)/n: 5 characters in 2 pieces split as 0
    // to 2 and 2 to 5, i.e. 2 and 3 characters.
    size_t first = chars * p / n;
    size_t last = chars * (p + 1) / n;  // one past
    size_t begin = starts[first];
    size_t end = last < chars ? starts[last] : gbk.size();
    out.push_back(gbk.substr(begin, end - begin));
  }
  return out;
}

}  // namespace morvik::standin::msc
