/*
 * Builds an engine's default parameter set in two layers: built-in values chosen by engine type,
 * then overrides from the configuration's [default] section. TypeHasParam decides which
 * type-specific ids each engine type has, and IsCommonIntParam decides which integer ids every
 * type shares. Between them they decide which integer keys of the file are read at all.
 */
#include "engine_info.h"

#include "config_file.h"
#include "logger.h"

namespace proxy {

namespace {

// Ids, besides the common ones, that each engine type supports (all 0 by default).
bool TypeHasParam(int engineType, int id) {
  switch (engineType) {
    case QALVO_ENGINE_FREETALK:
      return id == QALVO_PARAM_ADD_PUNC || id == QALVO_PARAM_STREAM ||
             id == QALVO_PARAM_RESULT_TYPE;
    case QALVO_ENGINE_GRAMMAR:
      return id == QALVO_PARAM_NBEST_RESULT || id == QALVO_PARAM_STREAM;
    case QALVO_ENGINE_KEYWORDSPOT:
      return id == QALVO_PARAM_STREAM;
    case QALVO_ENGINE_ANALYSIS:
      return id == QALVO_PARAM_ADD_PUNC || id == QALVO_PARAM_RESULT_TYPE ||
             id == QALVO_PARAM_MODE || id == QALVO_PARAM_CHANNEL_TYPE;
    default:
      return false;
  }
}

bool IsCommonIntParam(int id) {
  return (id >= QALVO_PARAM_VAD_HEAD && id <= QALVO_PARAM_VAD_THRESHOLD) ||
         id == QALVO_PARAM_PROPERTY_MODEL_TYPE;
}

}  // namespace

bool EngineInfo::SetBuiltinDefaults() {
  // Only types from FREETALK to ANALYSIS are accepted. For any other type the set is left
  // untouched.
  if (engineType < QALVO_ENGINE_FREETALK || engineType > QALVO_ENGINE_ANALYSIS) {
    LOG_ERROR("First set the engine type.");
    return false;
  }
  params.Clear();
  // Each type-specific id of this type starts at 0. For example, a GRAMMAR engine gets
  // NBEST_RESULT and STREAM set to 0 and nothing else from this range.
  for (int id = QALVO_PARAM_NBEST_RESULT; id <= QALVO_PARAM_CHANNEL_TYPE; ++id) {
    if (TypeHasParam(engineType, id)) params.SetInt(id, 0);
  }
  params.SetInt(QALVO_PARAM_VAD_HEAD, 10000);
  params.SetInt(QALVO_PARAM_VAD_TAIL, 500);
  params.SetInt(QALVO_PARAM_MAX_SECONDS, 30);
  params.SetInt(QALVO_PARAM_AUDIO_FORMAT, 0);
  params.SetInt(QALVO_PARAM_VAD_THRESHOLD, 10);
  params.SetText(QALVO_PARAM_PROPERTY_LANGUAGE, "chinese");
  params.SetInt(QALVO_PARAM_PROPERTY_MODEL_TYPE, 0);
  params.SetText(QALVO_PARAM_PROPERTY_DOMAIN, "common");
  params.SetText(QALVO_PARAM_POST_PROCESS, "need_nlu=no");
  return true;
}

bool EngineInfo::LoadDefaults(const ConfigFile &config) {
  // The set is rebuilt from the built-ins on every load, so a key removed from the file goes back
  // to its built-in value.
  SetBuiltinDefaults();
  for (int id = QALVO_PARAM_VAD_HEAD; id <= QALVO_PARAM_PROPERTY_DOMAIN; ++id) {
    const char *key = ParamConfigKey(id);
    if (id == QALVO_PARAM_PROPERTY_LANGUAGE || id == QALVO_PARAM_PROPERTY_DOMAIN) {
      std::string text = config.GetString("default", key, "");
      // An empty or missing text keeps the built-in, for example "chinese" for the language.
      if (text.empty()) continue;
      if (!params.SetText(id, text.c_str())) {
        LOG_ERROR("Default [%s] longer than %zu characters, ignored.", key, TextParamMax(id));
      }
      continue;
    }
    if (!IsCommonIntParam(id) && !TypeHasParam(engineType, id)) continue;
    // Values from the file are taken as they are: -1 means "not configured".
    int value = config.GetInt("default", key, -1);
    if (value != -1) params.SetInt(id, value);
  }
  return true;
}

}  // namespace proxy
