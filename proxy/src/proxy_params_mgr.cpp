/*
 * Keeps parameter values and turns them into what the server expects. ParamSet stores integer and
 * list values in a map ordered by id and keeps the three text parameters in fixed buffers inside
 * the set, so a text id's map entry only marks presence. ProxyParamsMgr checks a caller's value
 * and renders one parameter as "name=value", both by walking kWireRows and acting on the first row
 * whose id matches. Rendering alone moves on to a later row of the same id when a list number is
 * unknown, and text values arrive as intptr_t holding a char pointer.
 */
#include "proxy_params_mgr.h"

#include <cstring>
#include <string>

#include "logger.h"

namespace proxy {

namespace {

enum Kind { kList = 1, kRange = 2, kText = 4 };

struct ListItem {
  const char *text;
  int number;
};

// One parameter as the server sees it: name is the key ToConfigText writes, items and count serve
// list rows, min and max serve range rows, and text rows leave all four at their defaults.
struct WireRow {
  const char *name;
  int id;
  Kind kind;
  const ListItem *items = nullptr;  // list
  int count = 0;                    // list length
  int64_t min = 0;                  // range
  int64_t max = 0;
};

const ListItem kAudioFormats[] = {{"pcm8k16bit", 0},  {"alaw", 1},      {"ulaw", 2},
                                  {"vox6k4bit", 3},   {"vox8k4bit", 4}, {"gsm610", 5},
                                  {"pcm16k16bit", 6}, {"v3_6k4bit", 7}};
const ListItem kNoYes[] = {{"no", 0}, {"yes", 1}};
const ListItem kStream[] = {{"no", 0}, {"yes", 1}, {"continue", 2}, {"realtime", 3}};
const ListItem kResultType[] = {{"sentence", 0}, {"wordlist", 1}, {"charlist", 2}};
const ListItem kMode[] = {{"offline", 0}, {"online", 1}};
const ListItem kChannel[] = {{"mono", 0}, {"left_agent", 1}, {"right_agent", 2}};
const ListItem kModelType[] = {{"8k", 0}, {"16k", 1}};

// Expands to kind, array and element count together, so a list row's count comes from its own
// array; the sizeof division needs a real array, not a pointer.
#define LIST(items) kList, items, static_cast<int>(sizeof(items) / sizeof(items[0]))

// Walked in this order; id 5 has two identical rows and the first wins.
const WireRow kWireRows[] = {
    {"vad_head", QALVO_PARAM_VAD_HEAD, kRange, nullptr, 0, 0, 1800000},
    {"vad_tail", QALVO_PARAM_VAD_TAIL, kRange, nullptr, 0, 0, 30000},
    {"vad_threshold", QALVO_PARAM_VAD_THRESHOLD, kRange, nullptr, 0, 1, 100},
    {"max_seconds", QALVO_PARAM_MAX_SECONDS, kRange, nullptr, 0, 1, 60},
    {"vad_threshold", QALVO_PARAM_VAD_THRESHOLD, kRange, nullptr, 0, 1, 100},
    {"property_language", QALVO_PARAM_PROPERTY_LANGUAGE, kText},
    {"property_domain", QALVO_PARAM_PROPERTY_DOMAIN, kText},
    {"audio_format", QALVO_PARAM_AUDIO_FORMAT, LIST(kAudioFormats)},
    {"nbest_result", QALVO_PARAM_NBEST_RESULT, LIST(kNoYes)},
    {"add_punc", QALVO_PARAM_ADD_PUNC, LIST(kNoYes)},
    {"stream_recog", QALVO_PARAM_STREAM, LIST(kStream)},
    {"result_type", QALVO_PARAM_RESULT_TYPE, LIST(kResultType)},
    {"analysis_mode", QALVO_PARAM_MODE, LIST(kMode)},
    {"channel_type", QALVO_PARAM_CHANNEL_TYPE, LIST(kChannel)},
    {"property_model_type", QALVO_PARAM_PROPERTY_MODEL_TYPE, LIST(kModelType)},
    {"qa_paramter", QALVO_PARAM_POST_PROCESS, kText},
};

#undef LIST

// ParamConfigKey indexes this by id, so each key's position is its id: "sample_rate" is id 0 and
// "property_domain" id 14, and inserting or reordering entries remaps every id after the change.
const char *const kConfigKeys[] = {
    "sample_rate",
    "vad_head",
    "vad_tail",
    "max_seconds",
    "audio_format",
    "vad_threshold",
    "nbest_result",
    "add_punc",
    "stream",
    "result_type",
    "mode",
    "channel_type",
    "property_language",
    "property_model_type",
    "property_domain",
};

// Linear search by number; gives null for a number the list lacks and for range or text rows,
// whose count of 0 keeps the loop from running.
const ListItem *FindItem(const WireRow &row, intptr_t value) {
  for (int i = 0; i < row.count; ++i) {
    if (row.items[i].number == value) return &row.items[i];
  }
  return nullptr;
}

}  // namespace

bool IsTextParam(int id) {
  return id == QALVO_PARAM_PROPERTY_LANGUAGE || id == QALVO_PARAM_PROPERTY_DOMAIN ||
         id == QALVO_PARAM_POST_PROCESS;
}

size_t TextParamMax(int id) {
  switch (id) {
    case QALVO_PARAM_PROPERTY_LANGUAGE:
      return kLanguageMax;
    case QALVO_PARAM_PROPERTY_DOMAIN:
      return kDomainMax;
    case QALVO_PARAM_POST_PROCESS:
      return kPostProcessMax;
    default:
      return 0;
  }
}

const char *ParamConfigKey(int id) {
  if (id < 0 || id >= static_cast<int>(sizeof(kConfigKeys) / sizeof(kConfigKeys[0]))) {
    return nullptr;
  }
  return kConfigKeys[id];
}

char *ParamSet::Buffer(int id) {
  switch (id) {
    case QALVO_PARAM_PROPERTY_LANGUAGE:
      return language_;
    case QALVO_PARAM_PROPERTY_DOMAIN:
      return domain_;
    case QALVO_PARAM_POST_PROCESS:
      return post_process_;
    default:
      return nullptr;
  }
}

bool ParamSet::SetText(int id, const char *text) {
  char *buffer = Buffer(id);
  if (buffer == nullptr || text == nullptr) return false;
  size_t max = TextParamMax(id);
  // strnlen stops at max + 1, enough to tell an over-long text without scanning all of it: with
  // max 255 a 300-byte text reports 256 and is refused.
  size_t len = strnlen(text, max + 1);
  if (len > max) return false;
  memcpy(buffer, text, len);
  buffer[len] = '\0';
  // Marks the id present; Value and Int test IsTextParam before looking at the stored number.
  values_[id] = 0;
  return true;
}

intptr_t ParamSet::Value(int id) const {
  auto it = values_.find(id);
  if (it == values_.end()) return 0;
  if (IsTextParam(id)) return reinterpret_cast<intptr_t>(Buffer(id));
  return it->second;
}

const char *ParamSet::Text(int id) const {
  return Has(id) ? Buffer(id) : nullptr;
}

int ParamSet::Int(int id) const {
  auto it = values_.find(id);
  return it == values_.end() || IsTextParam(id) ? 0 : it->second;
}

// Whole buffers are copied rather than pointers, so the new set owns its text and its Value() for
// a text id points into itself, not into the source.
void ParamSet::CopyFrom(const ParamSet &other) {
  values_ = other.values_;
  memcpy(language_, other.language_, sizeof(language_));
  memcpy(domain_, other.domain_, sizeof(domain_));
  memcpy(post_process_, other.post_process_, sizeof(post_process_));
}

int ProxyParamsMgr::CheckValue(int id, intptr_t value) {
  for (const WireRow &row : kWireRows) {
    if (row.id != id) continue;
    bool valid = false;
    switch (row.kind) {
      case kList:
        valid = FindItem(row, value) != nullptr;
        break;
      case kRange:
        valid = value >= row.min && value <= row.max;
        break;
      case kText: {
        const char *text = reinterpret_cast<const char *>(value);
        // Same length rule as SetText plus a non-empty text: for language, 255 bytes pass and 256
        // fail.
        valid = text != nullptr && text[0] != '\0' &&
                strnlen(text, TextParamMax(id) + 1) <= TextParamMax(id);
        if (!valid) LOG_ERROR("Param value [%d] invalid.", id);
        return valid ? kValid : kInvalid;
      }
    }
    if (!valid) LOG_ERROR("Param value [%d=%ld] invalid.", id, static_cast<long>(value));
    return valid ? kValid : kInvalid;
  }
  LOG_ERROR("Param type [%d] not found.", id);
  return kNoRow;
}

std::string ProxyParamsMgr::ToConfigText(intptr_t value, int id) {
  // The search continues past a list row whose items lack the value, so such a value is logged as
  // invalid and then, with no later row for the id, also as not found.
  for (const WireRow &row : kWireRows) {
    if (row.id != id) continue;
    switch (row.kind) {
      case kList: {
        const ListItem *item = FindItem(row, value);
        if (item != nullptr) return std::string(row.name) + "=" + item->text;
        LOG_ERROR("Param value [%d=%ld] invalid.", id, static_cast<long>(value));
        continue;  // a later row of the same id may still render it
      }
      case kRange:
        // Written as the plain decimal number with no bounds check; enforcing min and max is left
        // to CheckValue.
        return std::string(row.name) + "=" + std::to_string(value);
      case kText: {
        const char *text = reinterpret_cast<const char *>(value);
        return std::string(row.name) + "=" + (text != nullptr ? text : "");
      }
    }
  }
  LOG_ERROR("Param type [%d] not found.", id);
  return "";
}

}  // namespace proxy
