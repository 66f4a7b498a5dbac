/*
 * Checks the capability-name normaliser against a table of accepted and refused spellings, and
 * checks the mapping from full key back to engine type.
 */
#include "protocol/capkey/cap_key.h"

#include <gtest/gtest.h>

using capkey::NormalizeCapKey;

TEST(NormalizeCapKey, Cases) {
  // The cases cover trimming, case-insensitive prefixes (so "keywordspotXYZ" matches and its tail
  // is dropped), the single skipped separator after a full key, and names refused outright.
  struct Case {
    const char *name;
    bool ok;
    const char *key;
    const char *remainder;
  } cases[] = {
      {" freetalk\r\n", true, "asr.cloud.freetalk", ""},
      {"GRAMMAR", true, "asr.cloud.grammar", ""},
      {"keywordspotXYZ", true, "asr.cloud.keywordspot", ""},
      {"\tAnalysis ", true, "asr.cloud.analysis", ""},
      {"asr.cloud.analysis", true, "asr.cloud.analysis", ""},
      {"asr.cloud.FreeTalk", true, "asr.cloud.freetalk", ""},
      {"ASR.CLOUD.ANALYSIS", false, "", ""},
      {"asr.cloud.freetalk,extra text", true, "asr.cloud.freetalk", "extra text"},
      {"asr.cloud.freetalk;", true, "asr.cloud.freetalk", ""},
      {"asr.cloud.grammar,", true, "asr.cloud.grammar", ""},
      {"x asr.cloud.freetalk", false, "", ""},
      {"freetalk asr.cloud.x", false, "", ""},
      {"asr.cloud.unknown", false, "", ""},
      {"", false, "", ""},
      {" \t\r\n", false, "", ""},
      {nullptr, false, "", ""},
      {"free", false, "", ""},
      {"speech", false, "", ""},
  };
  for (const Case &c : cases) {
    // Both outputs start as "untouched" and are compared only on success, where every case expects
    // them overwritten, an empty remainder included.
    std::string key = "untouched";
    std::string remainder = "untouched";
    bool ok = NormalizeCapKey(c.name, &key, &remainder);
    // Labels any failing expectation with the input, printing "(null)" for the null name.
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(remainder, c.remainder);
    }
  }
}

TEST(EngineTypeFromName, FullKeysAndFallback) {
  EXPECT_EQ(capkey::EngineTypeFromName("asr.cloud.freetalk"), QALVO_ENGINE_FREETALK);
  // Case is ignored when comparing against the table keys.
  EXPECT_EQ(capkey::EngineTypeFromName("ASR.cloud.Grammar"), QALVO_ENGINE_GRAMMAR);
  EXPECT_EQ(capkey::EngineTypeFromName("asr.cloud.keywordspot"), QALVO_ENGINE_KEYWORDSPOT);
  EXPECT_EQ(capkey::EngineTypeFromName("asr.cloud.analysis"), QALVO_ENGINE_ANALYSIS);
  EXPECT_EQ(capkey::EngineTypeFromName("anything"), QALVO_ENGINE_ANALYSIS);
}
