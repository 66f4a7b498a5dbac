/*
 * Converts between the 16-bit reading word and its spellings, and between syllable items and their
 * fixed-size stored records. A reading word yields indices into kInitials and kFinals, which
 * ReadingSpellingView joins from a table built on first use; SplitSpelling goes the other way.
 * ToneMarkedSpelling and StripToneMarks convert between a toneless spelling with a tone number and
 * tone-marked UTF-8. A stored syllable record holds a flags byte and five length-prefixed code
 * page 936 fields. The built-in syllable table is parsed once from a text list and can be encoded
 * into those records.
 */
#include "chardata/uHZ_PY_syllables.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/text_codec.h"

namespace chardata {

// Index 0 is the empty initial of syllables such as an or e; the index is the one a reading word
// stores.
const std::array<std::string_view, kInitialCount> kInitials = {
    "",  "b", "c", "ch", "d", "f",  "g", "h", "j", "k", "l", "m",
    "n", "p", "q", "r",  "s", "sh", "t", "w", "x", "y", "z", "zh"};

// Finals write ü as v; index 0 is the empty final.
const std::array<std::string_view, kFinalCount> kFinals = {
    "",   "a",   "ai",   "an",  "ang",  "ao", "e",   "ei",   "en", "eng", "er",  "i",
    "ia", "ian", "iang", "iao", "ie",   "in", "ing", "iong", "iu", "o",   "ong", "ou",
    "u",  "ua",  "uai",  "uan", "uang", "ue", "ui",  "un",   "uo", "v"};

namespace {

// Toneless spelling and tone flags (bit 0 neutral, bits 1..4 tones 1..4) of every built-in
// syllable, in table order.
constexpr std::string_view kBuiltinSyllableList =
    "a 31,ai 31,an 31,ang 23,ao 31,ba 31,bai 31,ban 27,bang 27,bao 31,bei 27,ben 27,beng 31,bi "
    "31,bian 27,biao 31,bie 31,bin 19,bing 27,bo 31,bu 31,ca 27,cai 31,can 31,cang 23,cao "
    "31,ce 17,cen 7,ceng 23,cha 31,chai 31,chan 31,chang 31,chao 31,che 27,chen 31,cheng "
    "31,chi 31,chong 31,chou 31,chu 31,chua 3,chuai 31,chuan 31,chuang 31,chui 7,chun 15,chuo "
    "19,ci 31,cong 23,cou 17,cu 23,cuan 23,cui 27,cun 31,cuo 31,da 31,dai 27,dan 27,dang "
    "27,dao 31,de 7,dei 11,den 17,deng 27,di 31,dia 9,dian 27,diao 27,die 23,ding 27,diu "
    "3,dong 27,dou 31,du 31,duan 27,dui 27,dun 27,duo 31,e 31,ei 31,en 31,eng 3,er 29,fa "
    "31,fan 31,fang 31,fei 31,fen 31,feng 31,fiao 17,fo 5,fou 13,fu 31,ga 31,gai 27,gan "
    "27,gang 27,gao 27,ge 31,gei 9,gen 31,geng 27,gong 27,gou 27,gu 31,gua 27,guai 27,guan "
    "27,guang 27,gui 27,gun 25,guo 31,ha 31,hai 31,han 31,hang 23,hao 31,he 23,hei 3,hen "
    "31,heng 23,hong 31,hou 31,hu 31,hua 23,huai 21,huan 31,huang 31,hui 31,hun 23,huo 31,ji "
    "31,jia 31,jian 27,jiang 27,jiao 31,jie 31,jin 27,jing 27,jiong 11,jiu 27,ju 31,juan "
    "27,jue 31,jun 19,ka 11,kai 27,kan 27,kang 23,kao 27,ke 31,kei 3,ken 25,keng 3,kong 27,kou "
    "27,ku 27,kua 27,kuai 25,kuan 11,kuang 31,kui 31,kun 27,kuo 17,la 31,lai 21,lan 29,lang "
    "31,lao 31,le 19,lei 31,leng 31,li 31,lia 9,lian 31,liang 31,liao 31,lie 27,lin 31,ling "
    "31,liu 31,lo 3,long 31,lou 31,lu 31,luan 29,lun 31,luo 31,lv 29,lue 25,ma 31,mai 29,man "
    "31,mang 31,mao 31,me 19,mei 29,men 23,meng 31,mi 31,mian 29,miao 31,mie 19,min 13,ming "
    "29,miu 17,mo 31,mou 15,mu 31,na 31,nai 29,nan 31,nang 31,nao 31,ne 21,nei 25,nen 17,neng "
    "5,ni 31,nian 31,niang 21,niao 25,nie 31,nin 15,ning 29,niu 31,nong 29,nou 29,nu 29,nuan "
    "29,nun 5,nuo 29,nv 25,nue 17,o 31,ou 31,pa 23,pai 31,pan 23,pang 31,pao 31,pei 31,pen "
    "31,peng 31,pi 31,pian 31,piao 31,pie 27,pin 31,ping 15,po 31,pou 15,pu 31,qi 31,qia "
    "31,qian 31,qiang 31,qiao 31,qie 31,qin 31,qing 31,qiong 5,qiu 15,qu 31,quan 31,que 23,qun "
    "7,ran 13,rang 31,rao 29,re 25,ren 29,reng 23,ri 17,rong 31,rou 29,ru 29,ruan 13,rui "
    "29,run 17,ruo 21,sa 27,sai 27,san 27,sang 27,sao 27,se 17,sen 3,seng 3,sha 31,shai "
    "27,shan 27,shang 27,shao 31,she 31,shei 5,shen 31,sheng 31,shi 31,shou 31,shu 31,shua "
    "27,shuai 27,shuan 19,shuang 27,shui 29,shun 25,shuo 19,si 27,song 27,sou 27,su 23,suan "
    "27,sui 31,sun 27,suo 27,ta 31,tai 31,tan 31,tang 31,tao 31,te 17,tei 3,teng 23,ti 31,tian "
    "31,tiao 31,tie 27,ting 31,tong 31,tou 31,tu 31,tuan 31,tui 31,tun 31,tuo 31,wa 31,wai "
    "27,wan 31,wang 31,wei 31,wen 31,weng 27,wo 27,wu 31,xi 31,xia 31,xian 31,xiang 31,xiao "
    "31,xie 31,xin 31,xing 31,xiong 31,xiu 31,xu 31,xuan 31,xue 31,xun 23,ya 31,yan 31,yang "
    "31,yao 31,ye 31,yi 31,yin 31,ying 31,yo 3,yong 31,you 31,yu 31,yuan 31,yue 27,yun 31,za "
    "15,zai 27,zan 31,zang 27,zao 31,ze 21,zei 5,zen 25,zeng 27,zha 31,zhai 31,zhan 31,zhang "
    "27,zhao 31,zhe 31,zhei 17,zhen 27,zheng 27,zhi 31,zhong 27,zhou 31,zhu 31,zhua 11,zhuai "
    "27,zhuan 27,zhuang 27,zhui 27,zhun 27,zhuo 7,zi 31,zong 31,zou 27,zu 31,zuan 27,zui "
    "27,zun 27,zuo 31";

// Linear search that returns -1 when the text is not in the table.
int IndexIn(std::string_view text, const auto &table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// The vowel letters and their four tone-marked forms (UTF-8); v stands for ü.
struct MarkedVowel {
  // The plain letter the marked forms stand for, with v standing for ü.
  char base;
  // Marked forms for tones 1 to 4, indexed by tone minus one.
  std::array<std::string_view, 4> marks;
};
constexpr std::array<MarkedVowel, 6> kMarkedVowels = {{
    {'a', {"ā", "á", "ǎ", "à"}},
    {'e', {"ē", "é", "ě", "è"}},
    {'i', {"ī", "í", "ǐ", "ì"}},
    {'o', {"ō", "ó", "ǒ", "ò"}},
    {'u', {"ū", "ú", "ǔ", "ù"}},
    {'v', {"ǖ", "ǘ", "ǚ", "ǜ"}},
}};

// Writes a length byte and then up to room bytes, so a field always spans 1 + room bytes. The
// toneless field takes bytes 1..7, and the four toned fields take 8..15, 16..23, 24..31 and
// 32..39.
void AppendField(TSyllableRecord &record, size_t offset, size_t room, const std::string &bytes) {
  size_t n = bytes.size() < room ? bytes.size() : room;
  record[offset] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) record[offset + 1 + i] = static_cast<uint8_t>(bytes[i]);
}

// Cuts a UTF-8 string to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string &text, size_t limit) {
  // Steps back from the cut point over continuation bytes (10xxxxxx) until text[n] starts a
  // character. Example: n, ǚ, e is 4 bytes; a limit of 2 lands on the second byte of ǚ, so only n
  // is kept.
  if (text.size() <= limit) return text;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Cuts code page 936 bytes to at most `limit` bytes without splitting a double-byte character.
std::string CutCp936(const std::string &bytes, size_t limit) {
  // A byte of 0x81 or more opens a two-byte character, and the loop stops before a pair that would
  // pass the limit. Example: four such characters (8 bytes) cut to 7 keep 6 bytes.
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = static_cast<unsigned char>(bytes[i]) >= 0x81 ? 2 : 1;
    if (i + len > limit) break;
    i += len;
  }
  return bytes.substr(0, i);
}

}  // namespace

// Returns false, leaving the outputs untouched, when either index falls outside its table.
bool DecodeReading(uint16_t word, int &initial, int &final_index, unsigned &tones) {
  unsigned i = ReadingInitial(word);
  unsigned f = ReadingFinal(word);
  if (i >= kInitialCount || f >= kFinalCount) return false;
  initial = static_cast<int>(i);
  final_index = static_cast<int>(f);
  tones = ReadingTones(word);
  return true;
}

std::string_view ReadingSpellingView(uint16_t word) {
  // Every initial joined with every final, made once: a table load asks for tens of
  // thousands of spellings.
  static const std::array<std::string, kInitialCount *kFinalCount> kSpellings = [] {
    std::array<std::string, kInitialCount * kFinalCount> table;
    for (int i = 0; i < kInitialCount; ++i) {
      for (int f = 0; f < kFinalCount; ++f) {
        table[static_cast<size_t>(i * kFinalCount + f)] =
            std::string(kInitials[static_cast<size_t>(i)]) +
            std::string(kFinals[static_cast<size_t>(f)]);
      }
    }
    return table;
  }();
  // Out-of-range indices give an empty view. Otherwise the view points into the static table and
  // stays valid for the program's life.
  const unsigned i = ReadingInitial(word);
  const unsigned f = ReadingFinal(word);
  if (i >= kInitialCount || f >= kFinalCount) return {};
  return kSpellings[i * kFinalCount + f];
}

std::string ReadingSpelling(uint16_t word) {
  return std::string(ReadingSpellingView(word));
}

// Syllables starting with a, e or o have no initial. Otherwise the initial is one letter, or two
// for ch, sh and zh, and at least one more letter must follow; both parts must be found in the
// tables. Example: zhuang splits into zh (23) and uang (28). Text starting with i, u or v fails,
// because those letters are not initials.
bool SplitSpelling(std::string_view text, int &initial, int &final_index) {
  if (text.empty()) return false;
  std::string_view ini, fin;
  char c = text[0];
  if (c == 'a' || c == 'e' || c == 'o') {
    fin = text;
  } else {
    if (text.size() < 2) return false;
    size_t n = ((c == 'c' || c == 's' || c == 'z') && text[1] == 'h') ? 2 : 1;
    ini = text.substr(0, n);
    fin = text.substr(n);
  }
  int i = IndexIn(ini, kInitials);
  int f = IndexIn(fin, kFinals);
  if (i < 0 || f < 0) return false;
  initial = i;
  final_index = f;
  return true;
}

bool SplitSpelling(std::string_view text, std::string &initial, std::string &final_text) {
  int i = 0, f = 0;
  if (!SplitSpelling(text, i, f)) return false;
  initial = kInitials[i];
  final_text = kFinals[f];
  return true;
}

// A tone outside 1..4 returns the text unchanged, with any v left as v. Examples: liu with tone 2
// marks the last vowel, giving liú; gou with tone 3 marks the o of ou, giving gǒu; lue with tone 4
// marks the e and writes the u as ü, giving lüè.
std::string ToneMarkedSpelling(std::string_view toneless, int tone) {
  std::string s(toneless);
  if (tone < 1 || tone > 4 || s.empty()) return s;
  // The mark goes on a or e, on the o of ou, otherwise on the last vowel.
  size_t pos = s.find('a');
  if (pos == std::string::npos) pos = s.find('e');
  if (pos == std::string::npos) {
    size_t ou = s.find("ou");
    pos = ou != std::string::npos ? ou : s.find_last_of("iouv");
  }
  // lue and nue are written with ü; the u of jue, que, xue and yue stays as it is.
  bool umlaut_u = (s == "lue" || s == "nue");
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (i == pos) {
      // The character at pos is one of a, e, i, o, u or v, so exactly one entry matches; for v its
      // marked ü form is appended.
      for (const auto &mv : kMarkedVowels) {
        if (mv.base == ch) out += mv.marks[tone - 1];
      }
    } else if (ch == 'v' || (umlaut_u && ch == 'u')) {
      out += "ü";
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// A field of a stored record, its length clamped to the field's room.
std::string_view FieldView(const uint8_t *record, size_t offset, size_t room) {
  // Clamping keeps a bad length byte from reading past the field's room into the next field.
  const size_t n = std::min<size_t>(record[offset], room);
  return {reinterpret_cast<const char *>(record + offset + 1), n};
}

// Decodes into `item`, whose strings keep their memory (the fields are short enough for
// most strings to hold them without any).
void DecodeSyllableInto(const uint8_t *record, TSyllableItem_Normal &item) {
  item.Flags = record[0];
  // Conversion writes into the item's existing strings, so their memory is reused.
  platform::Cp936ToUtf8(FieldView(record, 1, 6), item.Toneless);
  for (size_t t = 0; t < 4; ++t) {
    platform::Cp936ToUtf8(FieldView(record, 8 + 8 * t, 7), item.Toned[t]);
  }
}

}  // namespace

TSyllableItem_Normal DecodeSyllableRecord(const TSyllableRecord &record) {
  TSyllableItem_Normal item;
  DecodeSyllableInto(record.data(), item);
  return item;
}

TSyllableRecord EncodeSyllableRecord(const TSyllableItem_Normal &item) {
  // Flags must fit the single flags byte; a larger value throws rather than being truncated.
  if (item.Flags < 0 || item.Flags > 255) throw std::range_error("syllable flags out of range");
  TSyllableRecord record{};
  record[0] = static_cast<uint8_t>(item.Flags);
  // The toneless spelling is cut twice, to 6 UTF-8 bytes before conversion and to 6 code page 936
  // bytes after, and neither cut splits a character. The record starts zeroed, so bytes past each
  // field's length stay 0.
  AppendField(record, 1, 6, CutCp936(platform::Utf8ToCp936(CutUtf8(item.Toneless, 6)), 6));
  for (int t = 0; t < 4; ++t) {
    AppendField(record, 8 + 8 * t, 7, CutCp936(platform::Utf8ToCp936(item.Toned[t]), 7));
  }
  return record;
}

std::vector<TSyllableItem_Normal> DecodeSyllableTable(const uint8_t *raw, size_t length) {
  std::vector<TSyllableItem_Normal> out;
  DecodeSyllableTable(raw, length, out);
  return out;
}

void DecodeSyllableTable(const uint8_t *raw, size_t length,
                         std::vector<TSyllableItem_Normal> &out) {
  // A trailing partial record is ignored. resize keeps the existing entries, so decoding reuses
  // their strings.
  out.resize(length / kSyllableRecordSize);
  for (size_t r = 0; r < out.size(); ++r) DecodeSyllableInto(raw + r * kSyllableRecordSize, out[r]);
}

std::vector<TSyllableRecord> EncodeSyllableTable(const std::vector<TSyllableItem_Normal> &items) {
  std::vector<TSyllableRecord> out;
  out.reserve(items.size());
  for (const auto &item : items) out.push_back(EncodeSyllableRecord(item));
  return out;
}

const std::vector<TSyllableItem_Normal> &BuiltinSyllables() {
  // Each comma-separated entry is a spelling, a space and the flags in decimal. The four toned
  // forms are generated, not stored, and parsing happens once on first call.
  static const std::vector<TSyllableItem_Normal> table = [] {
    std::vector<TSyllableItem_Normal> out;
    std::string_view rest = kBuiltinSyllableList;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      size_t space = entry.find(' ');
      TSyllableItem_Normal item;
      item.Toneless = std::string(entry.substr(0, space));
      item.Flags = std::stoi(std::string(entry.substr(space + 1)));
      for (int t = 1; t <= 4; ++t) item.Toned[t - 1] = ToneMarkedSpelling(item.Toneless, t);
      out.push_back(std::move(item));
    }
    return out;
  }();
  return table;
}

std::vector<TSyllableRecord> BuiltinSyllableRecords() {
  return EncodeSyllableTable(BuiltinSyllables());
}

// Tone 5 means no marked vowel was seen. Lower-case letters are copied, ü becomes v, and a marked
// vowel becomes its plain letter and sets the tone; any other character, capitals included, fails
// the call. With several marked vowels the last one's tone wins. Example: lüè gives lve with tone
// 4, then lue.
bool StripToneMarks(std::string_view text, std::string &toneless, int &tone) {
  toneless.clear();
  tone = 5;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      toneless += static_cast<char>(c);
      ++i;
      continue;
    }
    if (text.substr(i).starts_with("ü")) {
      toneless += 'v';
      i += std::string_view("ü").size();
      continue;
    }
    bool found = false;
    for (const auto &mv : kMarkedVowels) {
      for (int t = 0; t < 4 && !found; ++t) {
        if (text.substr(i).starts_with(mv.marks[t])) {
          toneless += mv.base;
          tone = t + 1;
          i += mv.marks[t].size();
          found = true;
        }
      }
      if (found) break;
    }
    if (!found) return false;
  }
  // Spellings write ü after l and n only where u would be ambiguous: lüe is stored as lue.
  if (toneless == "lve" || toneless == "nve") toneless[1] = 'u';
  // Empty input leaves an empty spelling and returns false.
  return !toneless.empty();
}

}  // namespace chardata
