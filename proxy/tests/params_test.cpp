/*
 * Unit tests of per-engine parameter sets and sessions, without the exported operations or a
 * server. Engine builds an EngineInfo with builtin defaults for one type, and LoadDefaults then
 * overlays a [default] section that LoadConfig reads from a temporary file. A ProxySession is
 * built from an engine's type, key and ParamSet. The tests check its SetParam and GetParam limits,
 * its GetConfig rendering, its property and post-processing texts, and its real-time flag. Text
 * parameters travel as an intptr_t holding a char pointer, which Text turns back into a string.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config_file.h"
#include "engine_info.h"
#include "protocol/capkey/cap_key.h"
#include "proxy_params_mgr.h"
#include "proxy_session.h"
#include "proxy_test_home.h"

using proxy::EngineInfo;
using proxy::ParamSet;
using proxy::ProxySession;

namespace {

// The key comes from capkey::kCapKeys indexed by type, so type must be a valid index into that
// table.
EngineInfo Engine(int type) {
  EngineInfo engine;
  engine.engineType = type;
  engine.capKey = capkey::kCapKeys[type];
  EXPECT_TRUE(engine.SetBuiltinDefaults());
  return engine;
}

// Collects only the ids present in a set, so a test can compare which parameters exist regardless
// of their values.
std::set<int> Ids(const ParamSet &params) {
  std::set<int> ids;
  for (const auto &entry : params.entries()) ids.insert(entry.first);
  return ids;
}

std::string Text(intptr_t value) {
  return reinterpret_cast<const char *>(value);
}

// The temporary file from mkstemp is unlinked once Load returns, so the tests depend only on the
// values already loaded.
ConfigFile LoadConfig(const std::string &text) {
  char path[] = "/tmp/proxy_conf_XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  proxytest::TestHome::Write(path, text);
  ConfigFile config;
  EXPECT_TRUE(config.Load(path));
  unlink(path);
  return config;
}

}  // namespace

// Every type gets the nine common ids plus its own further ones, each starting at 0. The numeric
// and text defaults checked below are the same for all four types.
TEST(BuiltinDefaults, ParameterSetPerEngineType) {
  const std::set<int> common = {1, 2, 3, 4, 5, 12, 13, 14, 15};
  struct Case {
    int type;
    std::set<int> further;
  } cases[] = {
      {QALVO_ENGINE_FREETALK, {7, 8, 9}},
      {QALVO_ENGINE_GRAMMAR, {6, 8}},
      {QALVO_ENGINE_KEYWORDSPOT, {8}},
      {QALVO_ENGINE_ANALYSIS, {7, 9, 10, 11}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    EngineInfo engine = Engine(c.type);
    std::set<int> expected = common;
    expected.insert(c.further.begin(), c.further.end());
    EXPECT_EQ(Ids(engine.params), expected);
    for (int id : c.further) EXPECT_EQ(engine.params.Value(id), 0);
    EXPECT_EQ(engine.params.Value(QALVO_PARAM_VAD_HEAD), 10000);
    EXPECT_EQ(engine.params.Value(QALVO_PARAM_VAD_TAIL), 500);
    EXPECT_EQ(engine.params.Value(QALVO_PARAM_MAX_SECONDS), 30);
    EXPECT_EQ(engine.params.Value(QALVO_PARAM_VAD_THRESHOLD), 10);
    EXPECT_STREQ(engine.params.Text(QALVO_PARAM_PROPERTY_LANGUAGE), "chinese");
    EXPECT_STREQ(engine.params.Text(QALVO_PARAM_PROPERTY_DOMAIN), "common");
    EXPECT_STREQ(engine.params.Text(QALVO_PARAM_POST_PROCESS), "need_nlu=no");
  }
  // An EngineInfo with no type set receives no defaults and reports failure.
  EngineInfo untyped;
  EXPECT_FALSE(untyped.SetBuiltinDefaults());
  EXPECT_TRUE(untyped.params.entries().empty());
}

// GetConfig joins name=value items with commas in a fixed order and leaves post processing out.
// The property text joins language, model type and domain with underscores.
TEST(TaskConfig, BuiltinDefaultsRenderExactly) {
  struct Case {
    int type;
    const char *text;
  } cases[] = {
      {QALVO_ENGINE_FREETALK,
       "vad_head=10000,vad_tail=500,max_seconds=30,audio_format=pcm8k16bit,vad_threshold=10,"
       "add_punc=no,stream_recog=no,result_type=sentence,property_language=chinese,"
       "property_model_type=8k,property_domain=common"},
      {QALVO_ENGINE_ANALYSIS,
       "vad_head=10000,vad_tail=500,max_seconds=30,audio_format=pcm8k16bit,vad_threshold=10,"
       "add_punc=no,result_type=sentence,analysis_mode=offline,channel_type=mono,"
       "property_language=chinese,property_model_type=8k,property_domain=common"},
      {QALVO_ENGINE_GRAMMAR,
       "vad_head=10000,vad_tail=500,max_seconds=30,audio_format=pcm8k16bit,vad_threshold=10,"
       "nbest_result=no,stream_recog=no,property_language=chinese,property_model_type=8k,"
       "property_domain=common"},
  };
  for (const Case &c : cases) {
    EngineInfo engine = Engine(c.type);
    ProxySession session(c.type, engine.capKey, engine.params);
    EXPECT_EQ(session.GetConfig(), c.text);
    EXPECT_EQ(session.propertyText(), "chinese_8k_common");
    EXPECT_EQ(session.postProcessText(), "need_nlu=no");
  }
}

// Names are matched regardless of case. Values for ids the engine type lacks are dropped, and
// vad_tail -1 and an empty quoted domain leave the builtin default.
TEST(LoadDefaults, ConfigurationOverridesPerEngineType) {
  ConfigFile config = LoadConfig(
      "[default]\n"
      "vad_head = 20000\n"
      "MAX_SECONDS = 45\n"
      "add_punc = 1\n"
      "nbest_result = 1\n"
      "stream = 3\n"
      "mode = 1\n"
      "vad_tail = -1\n"
      "property_language = english\n"
      "property_domain = \"\"\n"
      "sample_rate = 4\n");
  EngineInfo freetalk = Engine(QALVO_ENGINE_FREETALK);
  EngineInfo keywordspot = Engine(QALVO_ENGINE_KEYWORDSPOT);
  EngineInfo grammar = Engine(QALVO_ENGINE_GRAMMAR);
  for (EngineInfo *engine : {&freetalk, &keywordspot, &grammar}) {
    EXPECT_TRUE(engine->LoadDefaults(config));
    EXPECT_EQ(engine->params.Value(QALVO_PARAM_VAD_HEAD), 20000);
    EXPECT_EQ(engine->params.Value(QALVO_PARAM_MAX_SECONDS), 45);
    EXPECT_EQ(engine->params.Value(QALVO_PARAM_VAD_TAIL), 500);  // -1 means not configured
    EXPECT_STREQ(engine->params.Text(QALVO_PARAM_PROPERTY_LANGUAGE), "english");
    EXPECT_STREQ(engine->params.Text(QALVO_PARAM_PROPERTY_DOMAIN), "common");
    // sample_rate and mode are not in these types' builtin sets, so configuring them adds nothing.
    EXPECT_FALSE(engine->params.Has(QALVO_PARAM_SAMPLE_RATE));
    EXPECT_FALSE(engine->params.Has(QALVO_PARAM_MODE));
  }
  // Each value lands only where the type has that id: freetalk takes add_punc 1 and stream 3,
  // keywordspot has no punctuation id, and only grammar has nbest_result.
  EXPECT_EQ(freetalk.params.Value(QALVO_PARAM_ADD_PUNC), 1);
  EXPECT_EQ(freetalk.params.Value(QALVO_PARAM_STREAM), 3);
  EXPECT_FALSE(freetalk.params.Has(QALVO_PARAM_NBEST_RESULT));
  EXPECT_FALSE(keywordspot.params.Has(QALVO_PARAM_ADD_PUNC));
  EXPECT_EQ(grammar.params.Value(QALVO_PARAM_NBEST_RESULT), 1);

  // A configured session starts real-time from its stream value.
  ProxySession session(QALVO_ENGINE_FREETALK, freetalk.capKey, freetalk.params);
  // The configured stream value of 3 already makes a new session real-time, before any SetParam.
  EXPECT_TRUE(session.isRealtime());
}

// Each LoadDefaults starts again from the builtins, so a second configuration without
// property_domain resets it to common. A 256-character value is refused and the builtin kept,
// while LoadDefaults still reports success.
TEST(LoadDefaults, ReloadStartsFromBuiltinsAndRefusesOverlongTexts) {
  EngineInfo engine = Engine(QALVO_ENGINE_FREETALK);
  EXPECT_TRUE(engine.LoadDefaults(LoadConfig("[default]\nproperty_domain = finance\n")));
  EXPECT_STREQ(engine.params.Text(QALVO_PARAM_PROPERTY_DOMAIN), "finance");
  std::string longText(256, 'x');
  EXPECT_TRUE(engine.LoadDefaults(LoadConfig("[default]\nproperty_language = " + longText + "\n")));
  // Reloading drops the earlier override; the overlong text is refused, not cut.
  EXPECT_STREQ(engine.params.Text(QALVO_PARAM_PROPERTY_DOMAIN), "common");
  EXPECT_STREQ(engine.params.Text(QALVO_PARAM_PROPERTY_LANGUAGE), "chinese");
}

// LoadDefaults applies no range checks. audio_format 9 is stored and GetConfig writes an empty
// item for it, hence the double comma. vad_head 1800001, one above SetParam's limit, is rendered
// as given.
TEST(TaskConfig, UncheckedConfiguredListValueLeavesAnEmptyItem) {
  EngineInfo engine = Engine(QALVO_ENGINE_KEYWORDSPOT);
  EXPECT_TRUE(engine.LoadDefaults(LoadConfig("[default]\naudio_format = 9\nvad_head=1800001\n")));
  ProxySession session(QALVO_ENGINE_KEYWORDSPOT, engine.capKey, engine.params);
  EXPECT_EQ(session.GetConfig(),
            "vad_head=1800001,vad_tail=500,max_seconds=30,,vad_threshold=10,stream_recog=no,"
            "property_language=chinese,property_model_type=8k,property_domain=common");
}

// Each case reads the value before and after, so a refused SetParam must leave the old value. The
// after check runs only when GetParam succeeds.
TEST(SessionParams, SetParamChecks) {
  EngineInfo engine = Engine(QALVO_ENGINE_FREETALK);
  struct Case {
    int id;
    intptr_t value;
    int code;
  } cases[] = {
      {QALVO_PARAM_AUDIO_FORMAT, 8, QALVO_ERR_FAILED},
      {QALVO_PARAM_AUDIO_FORMAT, 7, QALVO_ERR_NONE},
      {QALVO_PARAM_VAD_HEAD, 1800000, QALVO_ERR_NONE},
      {QALVO_PARAM_VAD_HEAD, 1800001, QALVO_ERR_FAILED},
      {QALVO_PARAM_VAD_HEAD, -1, QALVO_ERR_FAILED},
      {QALVO_PARAM_VAD_HEAD, intptr_t{1} << 32, QALVO_ERR_FAILED},  // not cut to 0
      {QALVO_PARAM_VAD_THRESHOLD, 0, QALVO_ERR_FAILED},
      {QALVO_PARAM_VAD_THRESHOLD, 100, QALVO_ERR_NONE},
      {QALVO_PARAM_MAX_SECONDS, 61, QALVO_ERR_FAILED},
      {QALVO_PARAM_ADD_PUNC, 2, QALVO_ERR_FAILED},
      {QALVO_PARAM_SAMPLE_RATE, 16000, QALVO_ERR_NOT_SUPPORTED},
      {QALVO_PARAM_NBEST_RESULT, 1, QALVO_ERR_NOT_SUPPORTED},
      {QALVO_PARAM_MODE, 1, QALVO_ERR_NOT_SUPPORTED},
      {16, 0, QALVO_ERR_NOT_SUPPORTED},
      {-1, 0, QALVO_ERR_NOT_SUPPORTED},
  };
  ProxySession session(QALVO_ENGINE_FREETALK, engine.capKey, engine.params);
  // Limits shown: audio format 7 passes and 8 fails, vad_head runs from 0 to 1800000, vad
  // threshold 0 fails and 100 passes, max_seconds 61 fails, and add_punc 2 fails.
  for (const Case &c : cases) {
    intptr_t before = 0;
    session.GetParam(c.id, &before);
    EXPECT_EQ(session.SetParam(c.id, c.value), c.code) << c.id << "=" << c.value;
    intptr_t after = 0;
    if (session.GetParam(c.id, &after) == QALVO_ERR_NONE) {
      EXPECT_EQ(after, c.code == QALVO_ERR_NONE ? c.value : before) << c.id;
    }
  }
  // The engine's own set is untouched by the session.
  EXPECT_EQ(engine.params.Value(QALVO_PARAM_VAD_HEAD), 10000);
}

// For keywordspot, add_punc is unsupported both ways, and a failed GetParam leaves the output
// untouched. A null output pointer fails with QALVO_ERR_FAILED.
TEST(SessionParams, KeywordspotHasNoPunctuation) {
  EngineInfo engine = Engine(QALVO_ENGINE_KEYWORDSPOT);
  ProxySession session(QALVO_ENGINE_KEYWORDSPOT, engine.capKey, engine.params);
  intptr_t value = 42;
  EXPECT_EQ(session.SetParam(QALVO_PARAM_ADD_PUNC, 1), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(session.GetParam(QALVO_PARAM_ADD_PUNC, &value), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(session.GetParam(QALVO_PARAM_VAD_HEAD, nullptr), QALVO_ERR_FAILED);
}

TEST(SessionParams, TextsAreCopiedRefusedWhenEmptyNullOrTooLongAndRenderedWhole) {
  EngineInfo engine = Engine(QALVO_ENGINE_FREETALK);
  ProxySession session(QALVO_ENGINE_FREETALK, engine.capKey, engine.params);
  EXPECT_EQ(session.SetParam(QALVO_PARAM_PROPERTY_LANGUAGE, reinterpret_cast<intptr_t>("")),
            QALVO_ERR_FAILED);
  // A value of 0 is a null text pointer and is refused like the empty string.
  EXPECT_EQ(session.SetParam(QALVO_PARAM_POST_PROCESS, 0), QALVO_ERR_FAILED);
  // Language and domain allow at most 255 characters and post processing at most 1023, so one more
  // character is refused and the old text kept.
  std::string over(256, 'l');
  EXPECT_EQ(
      session.SetParam(QALVO_PARAM_PROPERTY_LANGUAGE, reinterpret_cast<intptr_t>(over.c_str())),
      QALVO_ERR_FAILED);
  std::string overPost(1024, 'p');
  EXPECT_EQ(
      session.SetParam(QALVO_PARAM_POST_PROCESS, reinterpret_cast<intptr_t>(overPost.c_str())),
      QALVO_ERR_FAILED);
  intptr_t value = 0;
  ASSERT_EQ(session.GetParam(QALVO_PARAM_PROPERTY_LANGUAGE, &value), QALVO_ERR_NONE);
  EXPECT_EQ(Text(value), "chinese");
  EXPECT_EQ(session.postProcessText(), "need_nlu=no");

  // The longest allowed texts are kept and rendered whole (no fixed item buffer).
  std::string language(255, 'l');
  std::string domain(255, 'd');
  std::string post(1023, 'p');
  std::string caller = language;
  ASSERT_EQ(
      session.SetParam(QALVO_PARAM_PROPERTY_LANGUAGE, reinterpret_cast<intptr_t>(caller.c_str())),
      QALVO_ERR_NONE);
  caller.assign(255, 'z');  // the session keeps its own copy
  ASSERT_EQ(
      session.SetParam(QALVO_PARAM_PROPERTY_DOMAIN, reinterpret_cast<intptr_t>(domain.c_str())),
      QALVO_ERR_NONE);
  ASSERT_EQ(session.SetParam(QALVO_PARAM_POST_PROCESS, reinterpret_cast<intptr_t>(post.c_str())),
            QALVO_ERR_NONE);
  ASSERT_EQ(session.GetParam(QALVO_PARAM_PROPERTY_LANGUAGE, &value), QALVO_ERR_NONE);
  EXPECT_EQ(Text(value), language);
  std::string config = session.GetConfig();
  EXPECT_NE(config.find(",property_language=" + language + ",property_model_type=8k,"),
            std::string::npos);
  EXPECT_NE(config.find(",property_domain=" + domain), std::string::npos);
  EXPECT_EQ(config.find("qa_paramter"), std::string::npos);
  EXPECT_EQ(session.propertyText(), language + "_8k_" + domain);
  EXPECT_EQ(session.postProcessText(), post);
}

TEST(SessionParams, ModelTypeRebuildsPropertyText) {
  EngineInfo engine = Engine(QALVO_ENGINE_GRAMMAR);
  ProxySession session(QALVO_ENGINE_GRAMMAR, engine.capKey, engine.params);
  // Model type 1 renders as 16k. A later domain change rebuilds the property text and keeps that
  // model type.
  ASSERT_EQ(session.SetParam(QALVO_PARAM_PROPERTY_MODEL_TYPE, 1), QALVO_ERR_NONE);
  EXPECT_EQ(session.propertyText(), "chinese_16k_common");
  ASSERT_EQ(session.SetParam(QALVO_PARAM_PROPERTY_DOMAIN, reinterpret_cast<intptr_t>("med")),
            QALVO_ERR_NONE);
  EXPECT_EQ(session.propertyText(), "chinese_16k_med");
  EXPECT_NE(session.GetConfig().find("property_model_type=16k"), std::string::npos);
}

TEST(SessionParams, LastOfStreamOrModeDecidesRealtime) {
  // No engine type has both ids; a set that does shows which SetParam wins.
  ParamSet params = Engine(QALVO_ENGINE_FREETALK).params;
  // Adding MODE with 0 gives a freetalk set holding both ids, and the new session starts
  // non-real-time.
  params.SetInt(QALVO_PARAM_MODE, 0);
  ProxySession session(QALVO_ENGINE_FREETALK, "asr.cloud.freetalk", params);
  EXPECT_FALSE(session.isRealtime());
  struct Step {
    int id;
    int value;
    bool realtime;
  } steps[] = {
      {QALVO_PARAM_STREAM, 3, true},  {QALVO_PARAM_MODE, 0, false},  {QALVO_PARAM_MODE, 1, true},
      {QALVO_PARAM_STREAM, 0, false}, {QALVO_PARAM_STREAM, 2, true}, {QALVO_PARAM_STREAM, 1, true},
  };
  // Any non-zero stream value makes the session real-time and 0 clears it, while mode 1 sets it
  // and mode 0 clears it. Whichever was set last decides.
  for (const Step &s : steps) {
    ASSERT_EQ(session.SetParam(s.id, s.value), QALVO_ERR_NONE);
    EXPECT_EQ(session.isRealtime(), s.realtime) << s.id << "=" << s.value;
  }
}

// Copying a ParamSet gives the copy its own text buffers, so changing b's domain leaves a's text
// as it was.
TEST(ParamSet, CopyOwnsItsTextBuffers) {
  ParamSet a = Engine(QALVO_ENGINE_FREETALK).params;
  ParamSet b = a;
  ASSERT_TRUE(b.SetText(QALVO_PARAM_PROPERTY_DOMAIN, "other"));
  EXPECT_STREQ(a.Text(QALVO_PARAM_PROPERTY_DOMAIN), "common");
  // The stored values differ because each set's value points at its own buffer.
  EXPECT_NE(a.Value(QALVO_PARAM_PROPERTY_DOMAIN), b.Value(QALVO_PARAM_PROPERTY_DOMAIN));
  EXPECT_EQ(Text(b.Value(QALVO_PARAM_PROPERTY_DOMAIN)), "other");
}
