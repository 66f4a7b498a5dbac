/*
 * Checks how deployment settings are read. Host-and-port text is parsed with a default port, and
 * the two public hosts come from environment variables with built-in defaults. Credentials come
 * from the environment first, otherwise from the file whose path the route configuration gives,
 * and only if that file is private to its owner. Each failure leaves an error message that names
 * where to set the value.
 */
#include "service/CommonSrc/DeploymentSettings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using settings_test::Gbk;
using settings_test::ScopedEnv;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// The second argument is the port used when the text has none. Ports must be decimal in 1..65535,
// a bare IPv6 address needs brackets, and text with '/', '@' or a space is refused with an error.
TEST(DeploymentSettings, ParsesHostAndPort) {
  const struct {
    const char *text;
    bool ok;
    const char *host;
    int port;
  } cases[] = {
      {"cloud.example", true, "cloud.example", 443},
      {"cloud.example:8443", true, "cloud.example", 8443},
      {"127.0.0.1:1", true, "127.0.0.1", 1},
      {"[::1]", true, "::1", 443},
      {"[::1]:65535", true, "::1", 65535},
      {"", false, "", 0},
      {":80", false, "", 0},
      {"h:", false, "", 0},
      {"h:0", false, "", 0},
      {"h:65536", false, "", 0},
      {"h:8o", false, "", 0},
      {"h:123456", false, "", 0},
      {"::1", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
      {"evil/path", false, "", 0},
      {"user@host", false, "", 0},
      {"a b", false, "", 0},
  };
  for (const auto &c : cases) {
    HostPort parsed;
    std::string error;
    EXPECT_EQ(ParseHostPort(c.text, 443, &parsed, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.host, c.host) << c.text;
      EXPECT_EQ(parsed.port, c.port) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(DeploymentSettings, PublicHostsComeFromTheEnvironment) {
  {
    // An empty variable and an unset one both fall back to the built-in defaults, with port 443
    // for the cloud host.
    ScopedEnv cloud(kPublicCloudHostVariable, ""), vocab(kPublicVocabHostVariable, nullptr);
    HostPort host;
    std::string text, error;
    ASSERT_TRUE(PublicCloudHost(&host, &error));
    EXPECT_EQ(host.host, kDefaultPublicCloudHost);
    EXPECT_EQ(host.port, 443);
    ASSERT_TRUE(PublicVocabHost(&text, &error));
    EXPECT_EQ(text, kDefaultPublicVocabHost);
  }
  {
    ScopedEnv cloud(kPublicCloudHostVariable, "127.0.0.1:8443");
    ScopedEnv vocab(kPublicVocabHostVariable, "[::1]:9443");
    HostPort host;
    std::string text, error;
    ASSERT_TRUE(PublicCloudHost(&host, &error));
    EXPECT_EQ(host.host, "127.0.0.1");
    EXPECT_EQ(host.port, 8443);
    ASSERT_TRUE(PublicVocabHost(&text, &error));
    // The vocabulary host comes back as the raw text, brackets and port included, while the cloud
    // host is parsed into its parts.
    EXPECT_EQ(text, "[::1]:9443");

    // The engine of client kind 3 connects there.
    TempFolder docs;
    // The route file is GBK text with CR LF line ends. With client kind 3, the realtime cloud
    // engine ends up at the host and port set in the variable.
    WriteBytes(docs.path() + "/Kelvox/routeConfig.ini",
               Gbk("[当前客户端设置]\r\n当前客户端种类=3\r\n"));
    const RouteConfig config = BuildRouteConfig(docs.path());
    EXPECT_EQ(ReadEngineHost(kEngineCloudRealtime, config), "127.0.0.1");
    EXPECT_EQ(ReadEnginePort(kEngineCloudRealtime, config), 8443);
  }
  {
    ScopedEnv cloud(kPublicCloudHostVariable, "host/with/path");
    HostPort host;
    std::string error;
    EXPECT_FALSE(PublicCloudHost(&host, &error));
    // The error names the variable, so the bad setting can be found.
    EXPECT_NE(error.find(kPublicCloudHostVariable), std::string::npos) << error;
  }
}

class Credentials : public testing::Test {
 protected:
  // The route configuration is built over an empty temporary folder, and the credentials path is
  // taken from it before any test writes the file.
  void SetUp() override {
    config_ = BuildRouteConfig(docs_.path());
    path_ = CredentialsFilePath(config_);
  }
  // chmod runs after the write, so each test decides which permission bits the reader sees.
  void WriteFile(const std::string &text, mode_t mode) {
    WriteBytes(path_, text);
    ::chmod(path_.c_str(), mode);
  }

  // The four credential variables are unset while each test runs, so values from the machine
  // running the tests cannot leak in.
  ScopedEnv id_{"SONIVEX_CLOUD_ACCESS_KEY_ID", nullptr};
  ScopedEnv secret_{"SONIVEX_CLOUD_ACCESS_KEY_SECRET", nullptr};
  ScopedEnv app_{"SONIVEX_CLOUD_APP_KEY", nullptr};
  ScopedEnv xunfei_{"SONIVEX_XUNFEI_APP_ID", nullptr};
  TempFolder docs_;
  RouteConfig config_;
  std::string path_;
};

TEST_F(Credentials, EnvironmentFirstThenTheOwnersFile) {
  WriteFile(
      "[credentials]\r\nCloudAccessKeyId=fileKeyId0000001\r\nCloudAccessKeySecret=fileSecret\r\n"
      "CloudAppKey=123456789-app-key\r\nXunfeiAppId=12345678\r\n",
      0600);
  ScopedEnv env("SONIVEX_CLOUD_ACCESS_KEY_ID", "envKeyId00000001");
  std::string error;
  // Only the key id is in the environment, so it wins over the file, and the other three values
  // come from the file.
  EXPECT_EQ(ReadCredential(Credential::kCloudAccessKeyId, &error, config_), "envKeyId00000001");
  EXPECT_EQ(ReadCredential(Credential::kCloudAccessKeySecret, &error, config_), "fileSecret");
  EXPECT_EQ(ReadCredential(Credential::kCloudAppKey, &error, config_), "123456789-app-key");
  EXPECT_EQ(ReadCredential(Credential::kXunfeiAppId, &error, config_), "12345678");
  EXPECT_EQ(error, "");
}

TEST_F(Credentials, FileOthersCanReadIsRefused) {
  // Any group or other read bit gets the file refused. The error names the path and the chmod 600
  // remedy but never repeats the secret.
  for (mode_t mode : {0640, 0604, 0644}) {
    WriteFile("[credentials]\nCloudAccessKeySecret=topSecretValue\n", mode);
    std::string error;
    EXPECT_EQ(ReadCredential(Credential::kCloudAccessKeySecret, &error, config_), "");
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    EXPECT_EQ(error.find("topSecretValue"), std::string::npos) << error;
  }
  // The environment does not need the file.
  ScopedEnv env("SONIVEX_CLOUD_ACCESS_KEY_SECRET", "fromEnv");
  std::string error;
  EXPECT_EQ(ReadCredential(Credential::kCloudAccessKeySecret, &error, config_), "fromEnv");
}

TEST_F(Credentials, MissingCredentialSaysWhereToSetIt) {
  std::string error;
  // With neither the variable nor the file present, the error points to both places the value can
  // be set.
  EXPECT_EQ(ReadCredential(Credential::kXunfeiAppId, &error, config_), "");
  EXPECT_NE(error.find("SONIVEX_XUNFEI_APP_ID"), std::string::npos) << error;
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  WriteFile("[credentials]\nCloudAppKey=k\n", 0600);
  error.clear();
  EXPECT_EQ(ReadCredential(Credential::kXunfeiAppId, &error, config_), "");
  // When the file exists but lacks the key, the error says that key is not set.
  EXPECT_NE(error.find("XunfeiAppId is not set"), std::string::npos) << error;
}

}  // namespace
