// Signature vectors of the cloud vocabulary requests. The digests and the base64 texts are
// computed by the openssl program from the same bytes, independently of our code.
#include "service/CommonSrc/VocabSigning.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using settings_test::TempFolder;
using settings_test::WriteBytes;

// Runs a shell command and answers its standard output; throws when it fails.
std::string Shell(const std::string &command) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

// Sun, 13 Dec 2026 19:20:09 GMT
constexpr std::time_t kFixedTime = 1797189609;
constexpr char kFixedDate[] = "Sun, 13 Dec 2026 19:20:09 GMT";
constexpr char kSecret[] = "Qw3rTy7uIoP9aSdF2gHjK4lZxC6vBn";
constexpr char kBody[] = R"({"global_weight":2,"words":["你好","测试"]})";

class VocabSigning : public testing::Test {
 protected:
  // openssl's base64 of `bytes`, or of their digest by `digest` ("dgst -md5 -binary").
  std::string OpensslBase64(const std::string &bytes, const std::string &digest = "") {
    const std::string file = folder_.path() + "/input";
    WriteBytes(file, bytes);
    if (digest.empty()) return Shell("openssl base64 -A < " + file);
    return Shell("openssl " + digest + " < " + file + " | openssl base64 -A");
  }

  TempFolder folder_;
};

TEST_F(VocabSigning, DateInUtcAndTheCLocale) {
  EXPECT_EQ(GmtDateString(kFixedTime), kFixedDate);
  EXPECT_EQ(GmtDateString(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(GmtDateString(1772670605), "Thu, 05 Mar 2026 00:30:05 GMT");
  // Today, whatever the time zone of the machine.
  settings_test::ScopedEnv zone("TZ", "Asia/Shanghai");
  tzset();
  const std::time_t now = std::time(nullptr);
  const std::string today = GmtDateString();
  EXPECT_TRUE(today == GmtDateString(now) || today == GmtDateString(now + 1)) << today;
  EXPECT_EQ(today.substr(today.size() - 4), " GMT");
}

TEST_F(VocabSigning, DateThatCannotBeFormattedThrows) {
  try {
    GmtDateString(std::numeric_limits<std::time_t>::max());
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "get time fail");
  }
}

TEST_F(VocabSigning, TextsToSign) {
  // A DELETE has no content MD5: two line feeds in a row after the accept value.
  EXPECT_EQ(VocabTextToSign("DELETE", "", kFixedDate),
            "DELETE\napplication/json\n\napplication/json\nSun, 13 Dec 2026 19:20:09 GMT");
  const std::string md5 = ContentMd5Base64(kBody);
  EXPECT_EQ(VocabTextToSign("POST", md5, kFixedDate),
            "POST\napplication/json\n" + md5 + "\napplication/json\n" + kFixedDate);
}

TEST_F(VocabSigning, ContentMd5MatchesOpenssl) {
  for (const std::string &body : {std::string(kBody), std::string(), std::string(5000, '\xff')}) {
    const std::string md5 = ContentMd5Base64(body);
    EXPECT_EQ(md5.size(), 24u);
    EXPECT_EQ(md5, OpensslBase64(body, "dgst -md5 -binary"));
  }
}

TEST_F(VocabSigning, SignaturesMatchOpenssl) {
  const std::string post = VocabTextToSign("POST", ContentMd5Base64(kBody), kFixedDate);
  const std::string del = VocabTextToSign("DELETE", "", kFixedDate);
  // The last key is longer than SHA-1's block, so HMAC hashes it first.
  for (const std::string &key : {std::string(kSecret), std::string("k"), std::string(100, 'K')}) {
    for (const std::string &text : {post, del}) {
      char signature[kHmacSha1Base64Size];
      HmacSha1Base64(text.c_str(), key.c_str(), signature);
      EXPECT_EQ(std::string(signature).size(), 28u);
      EXPECT_EQ(signature, OpensslBase64(text, "dgst -sha1 -hmac " + key + " -binary"))
          << text << " / " << key;
    }
  }
}

TEST_F(VocabSigning, Base64MatchesOpenssl) {
  // Every padding case, bytes with the high bit and NUL, and a text long enough that
  // openssl's own encoder would break lines.
  const std::vector<std::string> inputs = {
      "", "f", "fo", "foo", "foob", std::string("\0\xff\x80\x7f", 4), std::string(200, '\xfe')};
  for (const std::string &bytes : inputs) {
    std::vector<char> out(Base64Size(bytes.size()));
    Base64Encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data());
    EXPECT_EQ(out.data(), OpensslBase64(bytes)) << bytes.size() << " bytes";
  }
}

}  // namespace
