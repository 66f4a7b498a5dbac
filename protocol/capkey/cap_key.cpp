/*
 * Turns a capability name into one of the full keys in kCapKeys, matching either a full key at the
 * start of text containing "asr.cloud." or a short name, and maps a full key back to its engine
 * type. Both tables are indexed by engine type, so kShortNames[i] stands for kCapKeys[i].
 */
#include "protocol/capkey/cap_key.h"

#include <strings.h>

#include <cstring>

#include "logger.h"

namespace capkey {

const char *const kCapKeys[QALVO_ENGINE_COUNT] = {QALVO_CAPKEY_FREETALK, QALVO_CAPKEY_GRAMMAR,
                                                  QALVO_CAPKEY_KEYWORDSPOT, QALVO_CAPKEY_ANALYSIS};
const char *const kShortNames[QALVO_ENGINE_COUNT] = {
    QALVO_SHORTNAME_FREETALK, QALVO_SHORTNAME_GRAMMAR, QALVO_SHORTNAME_KEYWORDSPOT,
    QALVO_SHORTNAME_ANALYSIS};

namespace {

std::string Trim(const char *name) {
  std::string text = name != nullptr ? name : "";
  const char *blanks = " \t\n\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool StartsWithNoCase(const std::string &text, const char *prefix) {
  size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

bool MatchCapKey(const char *name, std::string *key, std::string *remainder, std::string *trimmed) {
  std::string text = Trim(name);
  // The search is case-sensitive: "ASR.CLOUD.ANALYSIS" falls to the short-name branch and fails,
  // and "freetalk asr.cloud.x" must match a full key, so it fails too.
  if (text.find("asr.cloud.") != std::string::npos) {
    for (const char *full : kCapKeys) {
      if (!StartsWithNoCase(text, full)) continue;
      size_t n = strlen(full);
      *key = full;
      // The character right after the key is a separator and is skipped.
      *remainder = text.size() > n + 1 ? text.substr(n + 1) : "";
      return true;
    }
  } else {
    for (int i = 0; i < QALVO_ENGINE_COUNT; ++i) {
      if (!StartsWithNoCase(text, kShortNames[i])) continue;
      *key = kCapKeys[i];
      remainder->clear();
      return true;
    }
  }
  // key and remainder are written only on a match; on failure they keep the caller's values.
  if (trimmed != nullptr) *trimmed = text;
  return false;
}

bool NormalizeCapKey(const char *name, std::string *key, std::string *remainder) {
  std::string trimmed;
  if (MatchCapKey(name, key, remainder, &trimmed)) return true;
  LOG_ERROR("capkey name is invalid[%s].", trimmed.c_str());
  return false;
}

int EngineTypeFromName(const std::string &key) {
  // Uses the engine types from freetalk up to analysis as table indexes; only the types before
  // analysis are compared, so analysis is the fallback.
  for (int type = QALVO_ENGINE_FREETALK; type < QALVO_ENGINE_ANALYSIS; ++type) {
    if (StartsWithNoCase(key, kCapKeys[type])) return type;
  }
  return QALVO_ENGINE_ANALYSIS;
}

}  // namespace capkey
