// Capability keys of the four engines and the normaliser that turns a capability name, as
// a caller writes it, into one of them. Both speech libraries link this (the client library
// normalises names before it forwards them), so both accept exactly the same names; each
// logs a refusal in its own words.
#pragma once

#include <string>

#include "qalvo_sdk.h"

namespace capkey {

// Full keys and short names, index = Qalvo_EngineType.
extern const char *const kCapKeys[QALVO_ENGINE_COUNT];
extern const char *const kShortNames[QALVO_ENGINE_COUNT];

// Trims " \t\n\r" from both ends of `name` (null counts as empty). A text containing
// "asr.cloud." must begin with a full key (case ignored); the remainder is what follows the
// key after one skipped separator. Any other text must begin with a short name (case
// ignored) and has no remainder. Logs nothing: on failure `trimmed` (when not null) receives
// the trimmed text for the caller's own message. Any thread.
bool MatchCapKey(const char *name, std::string *key, std::string *remainder, std::string *trimmed);

// MatchCapKey, logging "capkey name is invalid[...]" with the trimmed text on failure.
bool NormalizeCapKey(const char *name, std::string *key, std::string *remainder);

// Engine type of a capability key, compared without regard to case over each table key's
// length: freetalk, grammar, keywordspot, and anything else is analysis.
int EngineTypeFromName(const std::string &key);

}  // namespace capkey
