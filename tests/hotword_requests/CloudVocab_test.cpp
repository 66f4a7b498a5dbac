// Signed requests to the public cloud vocabulary service (client kind 3), against the
// stand-in cloud server over HTTPS with a certificate authority of the test's own. The
// server checks every signature itself.
#include "service/CommonSrc/CloudVocab.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/HotWordClient.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/VocabSigning.h"
#include "service/CommonSrc/VocabTransfer.h"
#include "service/CommonSrc/tests/settings_test_util.h"
#include "tests/hotword_requests/hotword_test_util.h"

namespace {

using hotword_test::Printed;
using hotword_test::Request;
using hotword_test::Requests;
using morvik::standin::CloudServerOptions;
using morvik::standin::CloudServerProcess;
using morvik::standin::TestCertificates;
using settings_test::Gbk;
using settings_test::ScopedEnv;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// The key id and secret are the one credential pair that Signed() gives the server, so only
// requests signed with this pair come back with signature "ok".
constexpr char kKeyId[] = "LTAI4Gx9Tq2Wb7Kd";
constexpr char kSecret[] = "Qw3rTy7uIoP9aSdF2gHjK4lZxC6vBn";
// Becomes the last element of Path(), so every request in these tests must end its path with it.
constexpr char kVocabularyId[] = "0A1B2C3D4E5F60718293a4B5C6D7E8F9";
// The POST body. Its byte length must match the Content-Length header, its base64 MD5 enters the
// POST signature, and the server reads the two words back out of it.
constexpr char kBody[] = R"({"global_weight":2,"words":["你好","测试"]})";

// A clock with a constant time, used where a request must be refused for another reason, so the
// time can never decide the outcome.
std::time_t FixedClock() {
  return 1797189609;
}
// The largest time_t. The upload answers kVocabRequestNotSent for it and prints "get time fail",
// so nothing reaches the server.
std::time_t BrokenClock() {
  return std::numeric_limits<std::time_t>::max();
}

// Recomputes an expected signature: HMAC-SHA1 of the text under kSecret, base64 into a buffer of
// kHmacSha1Base64Size, then copied into a string.
std::string Signature(const std::string &text) {
  char signature[kHmacSha1Base64Size];
  HmacSha1Base64(text.c_str(), kSecret, signature);
  return signature;
}

// Members initialise in declaration order, so no_proxy is set to "*" before the certificates are
// made. The "*" value keeps libcurl from sending the local requests through any proxy named in the
// environment.
class CloudVocabTest : public testing::Test {
 protected:
  // Every test needs the certificate files, so a failure to make them stops the test here.
  void SetUp() override { ASSERT_TRUE(certificates_.ok()) << certificates_.error(); }

  // Server options with the test's server certificate and key, and kKeyId/kSecret as the only
  // accepted credentials. The misnamed-host case swaps the certificate and key afterwards.
  CloudServerOptions Signed() const {
    CloudServerOptions options;
    options.cert = certificates_.server_cert();
    options.key = certificates_.server_key();
    options.credentials = {{kKeyId, kSecret}};
    return options;
  }

  static std::string Host(const CloudServerProcess &server) {
    return "127.0.0.1:" + std::to_string(server.port());
  }
  // The path that both DELETE and POST must hit. User id 111 matches what Upload passes and what
  // the HotWordClient tests configure.
  std::string Path() const { return std::string("/asr/custom/111/vocabs/") + kVocabularyId; }

  // The clock defaults to null. Only the tests that need a fixed or failing time pass one.
  int Upload(const std::string &host, VocabClock clock = nullptr) {
    return UploadCloudVocab(host, kBody, kKeyId, kSecret, kCloudVocabUserId, kVocabularyId, clock);
  }

  ScopedEnv no_proxy_{"no_proxy", "*"};
  TestCertificates certificates_;
};

TEST_F(CloudVocabTest, UploadSendsASignedDeleteThenASignedPost) {
  // Makes the test's own authority the trusted one, so the server's certificate verifies.
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();

  int code = -2;
  // The two times bracket the upload, so the date header must be the GMT date string of some
  // second between them. If the upload crosses a second boundary, the set holds two strings and
  // either one is accepted.
  const std::time_t before = std::time(nullptr);
  const std::string printed = Printed([&] { code = Upload(Host(server)); });
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(code, CURLE_OK);

  std::set<std::string> dates;
  for (std::time_t t = before; t <= after; ++t) dates.insert(GmtDateString(t));
  const std::vector<Request> requests = Requests(server);
  ASSERT_EQ(requests.size(), 2u) << printed;
  const char *methods[] = {"DELETE", "POST"};
  for (size_t i = 0; i < 2; ++i) {
    const Request &request = requests[i];
    EXPECT_EQ(request.scheme, "https");
    EXPECT_EQ(request.method, methods[i]);
    EXPECT_EQ(request.path, Path());
    EXPECT_EQ(request.signature, "ok") << request.method;
    // Our six headers, in this order and spelling, among libcurl's own.
    std::vector<std::pair<std::string, std::string>> ours;
    // libcurl adds Host and Content-Length itself. What remains must equal the six expected
    // headers exactly, order and spelling included.
    for (const auto &header : request.headers) {
      if (header.first != "Host" && header.first != "Content-Length") ours.push_back(header);
    }
    const std::string date = request.Header("date").value_or("");
    EXPECT_EQ(dates.count(date), 1u) << date;
    // DELETE carries no body, so its text to sign has an empty MD5 part, while POST signs the
    // base64 MD5 of kBody.
    const std::string content_md5 = i == 0 ? "" : ContentMd5Base64(kBody);
    // Built from the date the server actually received, so it matches only if the client signed
    // the same date it sent.
    const std::string authorization = std::string("Dataplus ") + kKeyId + ":" +
                                      Signature(VocabTextToSign(methods[i], content_md5, date));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"accept", "application/json"},
        {"content-type", "application/json"},
        {"Accept-Charset", "utf-8"},
        {"contentType", "utf-8"},
        {"date", date},
        {"Authorization", authorization},
    };
    EXPECT_EQ(ours, expected) << request.method;
  }
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].body, kBody);
  // The server decodes the body's words. Getting both back shows the JSON went out as UTF-8,
  // unchanged.
  EXPECT_EQ(requests[1].words, (std::vector<std::string>{"你好", "测试"}));
  EXPECT_EQ(requests[1].Header("Content-Length"), std::to_string(std::string(kBody).size()));

  const std::string url = "https://" + Host(server) + Path();
  // The log prints the full https url with a trailing space and newline.
  EXPECT_NE(printed.find("post hotword url: " + url + " \n"), std::string::npos) << printed;
  const std::string delete_signature =
      Signature(VocabTextToSign("DELETE", "", requests[0].Header("date").value_or("")));
  // The DELETE signature is printed and followed by an empty line.
  EXPECT_NE(printed.find("szHmacsha1base64: " + delete_signature + " \n\n"), std::string::npos)
      << printed;
  // Both replies, UTF-8 and all.
  EXPECT_NE(printed.find("result={\"code\": 404, \"message\": \"no such vocabulary\"} \n"),
            std::string::npos)
      << printed;
  // Only the start of the POST reply is matched.
  EXPECT_NE(printed.find("result={\"code\": 200, \"message\": \"ok\""), std::string::npos)
      << printed;
  // How each went, with the HTTP status beside libcurl's code.
  EXPECT_NE(printed.find("delete hotword code 0, HTTP 404 \n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("create hotword code 0, HTTP 200 \n"), std::string::npos) << printed;
  // The log may show signatures but must never contain the secret itself.
  EXPECT_EQ(printed.find(kSecret), std::string::npos) << "the secret was printed";
}

// Calls the delete on its own, with an address built by CloudVocabAddress.
TEST_F(CloudVocabTest, DeleteAloneAnswersItsCode) {
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();
  int code = -2;
  long status = -2;
  Printed([&] {
    code = DeleteCloudVocab(CloudVocabAddress(Host(server), "111", kVocabularyId), kKeyId, kSecret,
                            "111", kVocabularyId, nullptr, &status);
  });
  // A 404 is still CURLE_OK: the HTTP status comes back separately through the status pointer.
  EXPECT_EQ(code, CURLE_OK);
  EXPECT_EQ(status, 404);  // nothing to delete
  const std::vector<Request> requests = Requests(server);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].signature, "ok");
}

// The server's certificate must chain to a trusted authority and name the host.
TEST_F(CloudVocabTest, UntrustedOrMisnamedServerGetsNothing) {
  struct Case {
    const char *name;
    std::string ca_file;
    bool wrong_host_cert;
  };
  // Cases in order: a foreign authority, no extra authority at all, and the right authority with a
  // certificate for another host.
  const Case cases[] = {
      {"unknown authority", certificates_.other_ca(), false},
      {"system authorities only", "", false},
      {"certificate for another host", certificates_.ca(), true},
  };
  for (const Case &c : cases) {
    // An empty ca_file passes nullptr, which clears the variable instead of setting it to an empty
    // path.
    ScopedEnv ca(kCaFileVariable, c.ca_file.empty() ? nullptr : c.ca_file.c_str());
    CloudServerOptions options = Signed();
    if (c.wrong_host_cert) {
      options.cert = certificates_.wrong_host_cert();
      options.key = certificates_.wrong_host_key();
    }
    CloudServerProcess server(options);
    ASSERT_TRUE(server.Start()) << server.error();
    int code = -2;
    Printed([&] { code = Upload(Host(server)); });
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION) << c.name;
    // Verification fails during the handshake, so the server records no request in any case.
    EXPECT_TRUE(Requests(server).empty()) << c.name;
  }
}

TEST_F(CloudVocabTest, ServerDownOrNoHostGivesTheCode) {
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();
  const std::string host = Host(server);
  // The port was taken while the server ran, so after Stop nothing listens there and the
  // connection is refused.
  server.Stop();
  int code = -2;
  Printed([&] { code = Upload(host); });
  EXPECT_EQ(code, CURLE_COULDNT_CONNECT);
  // No host at all is refused before libcurl could read a path element as one.
  const std::string printed = Printed([&] { code = Upload(""); });
  // An empty host is rejected with CURLE_URL_MALFORMAT before any request is made, and the log
  // says it "names no host".
  EXPECT_EQ(code, CURLE_URL_MALFORMAT);
  EXPECT_NE(printed.find("names no host"), std::string::npos) << printed;
}

TEST_F(CloudVocabTest, RequestsThatCannotBeMadeAreNotSent) {
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();

  int code = -2;
  // With the broken clock no date can be made, so the request is never built.
  std::string printed = Printed([&] { code = Upload(Host(server), BrokenClock); });
  EXPECT_EQ(code, kVocabRequestNotSent);
  EXPECT_NE(printed.find("热词请求没有发送: get time fail"), std::string::npos) << printed;

  // A 300-character key id alone pushes the Authorization header past the 255 limit the code
  // checks.
  const std::string long_key_id(300, 'K');
  printed = Printed([&] {
    code = UploadCloudVocab(Host(server), kBody, long_key_id, kSecret, "111", kVocabularyId,
                            FixedClock);
  });
  EXPECT_EQ(code, kVocabRequestNotSent);
  EXPECT_NE(printed.find("the Authorization header is longer than 255"), std::string::npos)
      << printed;

  printed = Printed([&] {
    // A CR LF inside the key id would start an extra header line, so the request is refused
    // instead.
    code = UploadCloudVocab(Host(server), kBody, "id\r\nX-Injected: 1", kSecret, "111",
                            kVocabularyId, FixedClock);
  });
  EXPECT_EQ(code, kVocabRequestNotSent);
  EXPECT_NE(printed.find("holds a line break"), std::string::npos) << printed;
  // None of the three refused uploads reached the server.
  EXPECT_TRUE(Requests(server).empty());
}

class CloudHotWordClientTest : public CloudVocabTest {
 protected:
  void SetUp() override {
    CloudVocabTest::SetUp();
    // Writes the settings file in GBK with client kind 3 and the vocabulary id, then reads it back
    // with BuildRouteConfig.
    WriteBytes(docs_.path() + "/Kelvox/routeConfig.ini",
               Gbk(std::string("[当前客户端设置]\n当前客户端种类=3\n[热词配置]\n热词Id=") +
                   kVocabularyId + "\n"));
    config_ = BuildRouteConfig(docs_.path());
    ASSERT_EQ(config_.client_kind, kClientPublicCloud);
    EnsureHotWordId(config_);
    // A hot-word file with a UTF-8 BOM and an empty line. Update's POST body must still equal
    // kBody, so both are left out of the word list.
    WriteBytes(HotWordFilePath(docs_.path()), "\xEF\xBB\xBF你好\n\n测试\n");
  }
  TempFolder docs_;
  RouteConfig config_;
};

TEST_F(CloudHotWordClientTest, UpdateUploadsAndShutDownDeletesWithSignedRequests) {
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  ScopedEnv key_id(CredentialVariable(Credential::kCloudAccessKeyId), kKeyId);
  ScopedEnv secret(CredentialVariable(Credential::kCloudAccessKeySecret), kSecret);
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();
  HotWordClient client(config_);
  // Points the client at the test server's host and port.
  client.SetHost(Host(server));

  int code = -2;
  const std::string printed = Printed([&] { code = client.Update(); });
  EXPECT_EQ(code, CURLE_OK);
  const std::vector<Request> requests = Requests(server);
  ASSERT_EQ(requests.size(), 2u) << printed;
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].signature, "ok");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].signature, "ok");
  EXPECT_EQ(requests[1].body, kBody);
  EXPECT_EQ(printed.find(kSecret), std::string::npos) << "the secret was printed";

  // "00": the public host takes only a signed DELETE.
  const std::string deleted = Printed([&] { code = client.DeleteVocabulary(); });
  EXPECT_EQ(code, CURLE_OK);
  const std::vector<Request> all = Requests(server);
  ASSERT_EQ(all.size(), 3u) << deleted;
  EXPECT_EQ(all[2].scheme, "https");
  EXPECT_EQ(all[2].method, "DELETE");
  EXPECT_EQ(all[2].path, Path());
  EXPECT_EQ(all[2].signature, "ok");
  EXPECT_EQ(all[2].verdict, "deleted");
  EXPECT_NE(deleted.find("url https://" + Host(server) + Path() + " \n"), std::string::npos)
      << deleted;
  EXPECT_NE(deleted.find("delete hotword code 0, HTTP 200 \n"), std::string::npos) << deleted;
  EXPECT_EQ(deleted.find(kSecret), std::string::npos) << "the secret was printed";
}

TEST_F(CloudHotWordClientTest, MissingCredentialsSendNothingAndSayWhy) {
  ScopedEnv ca(kCaFileVariable, certificates_.ca().c_str());
  ScopedEnv key_id(CredentialVariable(Credential::kCloudAccessKeyId), kKeyId);
  ScopedEnv secret(CredentialVariable(Credential::kCloudAccessKeySecret), nullptr);
  CloudServerProcess server(Signed());
  ASSERT_TRUE(server.Start()) << server.error();
  HotWordClient client(config_);
  client.SetHost(Host(server));

  // The unary plus turns each captureless lambda into a plain function pointer, so both share one
  // type in the braced list.
  for (const auto &call : {+[](HotWordClient &c) { return c.Update(); },
                           +[](HotWordClient &c) { return c.DeleteVocabulary(); }}) {
    int code = -2;
    const std::string printed = Printed([&] { code = call(client); });
    EXPECT_EQ(code, kVocabRequestNotSent);
    // The refusal names the missing secret's variable, so an operator knows what to set.
    EXPECT_NE(printed.find("SONIVEX_CLOUD_ACCESS_KEY_SECRET"), std::string::npos) << printed;
  }
  // Neither call sent anything.
  EXPECT_TRUE(Requests(server).empty());
}

}  // namespace
