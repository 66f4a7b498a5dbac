// The hot-word client against the stand-in cloud server's plain-HTTP vocabulary endpoint
// (client kinds other than 3), and what it does when the server is missing, down or slow.
#include "service/CommonSrc/HotWordClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/tests/settings_test_util.h"
#include "tests/hotword_requests/hotword_test_util.h"

namespace {

using hotword_test::Printed;
using hotword_test::Request;
using hotword_test::Requests;
using hotword_test::SilentServer;
using morvik::standin::CloudServerProcess;
using settings_test::Gbk;
using settings_test::ScopedEnv;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// The vocabulary id goes into routeConfig.ini and into every expected request path, so one
// constant ties the profile to the URLs the tests check.
constexpr char kVocabularyId[] = "6F9619FF8B86D011b42D00C04FC964FF";

class HotWordClientTest : public testing::Test {
 protected:
  // A documents folder whose routeConfig.ini names the client kind and the vocabulary id.
  void SetUpProfile(int client_kind) {
    // The file is written in GBK through Gbk because the section and key names are Chinese. The
    // ini is then read back, and the id it yields is asserted before any test runs.
    WriteBytes(docs_.path() + "/Kelvox/routeConfig.ini",
               Gbk("[当前客户端设置]\n当前客户端种类=" + std::to_string(client_kind) +
                   "\n[热词配置]\n热词Id=" + kVocabularyId + "\n"));
    config_ = BuildRouteConfig(docs_.path());
    ASSERT_EQ(EnsureHotWordId(config_), kVocabularyId);
  }
  void SetUp() override {
    SetUpProfile(kClientOrdinary);
    ASSERT_TRUE(server_.Start()) << server_.error();
  }

  // Words go to the path HotWordFilePath derives from the documents folder, the same one the
  // client is expected to read on each Update.
  void WriteWords(const std::string &bytes) { WriteBytes(HotWordFilePath(docs_.path()), bytes); }

  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string Path() const { return std::string("/custom/vocabs/") + kVocabularyId; }

  // libcurl honours the no_proxy environment variable, so "*" keeps a proxy set in the environment
  // from intercepting the loopback requests.
  ScopedEnv no_proxy_{"no_proxy", "*"};
  TempFolder docs_;
  RouteConfig config_;
  CloudServerProcess server_{{}};
};

TEST_F(HotWordClientTest, UpdateDeletesThenPostsTheEscapedBody) {
  WriteWords("\xEF\xBB\xBF你好\r\n\r\n测试\r\nsay \"hi\"\r\nC:\\dir\\\r\n");
  HotWordClient client(config_);
  client.SetHost(Host());

  // -2 is neither the expected 0 nor a libcurl code, so a call that never ran shows as a mismatch.
  int code = -2;
  // Checks come after Printed returns, so a failing EXPECT does not end up inside the captured
  // text.
  const std::string printed = Printed([&] { code = client.Update(); });
  EXPECT_EQ(code, 0);

  // Expected body for the file above: the leading UTF-8 byte-order mark, the CRLF endings and the
  // blank line are dropped. The quote becomes \" and each backslash is doubled, leaving four
  // words.
  const std::string body =
      R"({"global_weight":2,"words":["你好","测试","say \"hi\"","C:\\dir\\"]})";
  EXPECT_EQ(client.body(), body);
  EXPECT_EQ(client.word_count(), 4);
  const std::vector<Request> requests = Requests(server_);
  ASSERT_EQ(requests.size(), 2u) << printed;
  EXPECT_EQ(requests[0].scheme, "http");
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].path, Path());
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, Path());
  EXPECT_EQ(requests[1].body, body);
  // The server's JSON reader takes the words back as they stand in the file.
  const std::vector<std::string> words = {"你好", "测试", "say \"hi\"", "C:\\dir\\"};
  EXPECT_EQ(requests[1].words, words) << requests[1].verdict;
  EXPECT_EQ(requests[1].Header("Accept"), "application/json");
  EXPECT_EQ(requests[1].Header("Content-type"), "application/json;charset=UTF-8");
  EXPECT_EQ(requests[1].Header("charset"), "utf-8");
  // Content-Length counts bytes, not characters, so each Chinese word adds its UTF-8 bytes.
  EXPECT_EQ(requests[1].Header("Content-Length"), std::to_string(body.size()));

  const std::string url = "url http://" + Host() + Path() + " \n";
  EXPECT_NE(printed.find(url), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n 热词： \"你好\",\"测试\""), std::string::npos) << printed;
  EXPECT_NE(printed.find("delete hotword code 0, HTTP 404 \n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("create hotword code 0, HTTP 200 \n"), std::string::npos) << printed;
  // The server's replies, headers first, go to standard output: nothing to delete yet,
  // then the stored list.
  EXPECT_NE(printed.find("HTTP/1.1 404"), std::string::npos) << printed;
  EXPECT_NE(printed.find("HTTP/1.1 200"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"words\": 4"), std::string::npos) << printed;
}

TEST_F(HotWordClientTest, EachUpdateReadsTheFileAgainAndAMissingFileSendsTheLastListAgain) {
  HotWordClient client(config_);
  client.SetHost(Host());

  // Nothing loaded yet: nothing is sent, since a DELETE could only be followed by an
  // empty POST.
  int code = -2;
  std::string printed = Printed([&] { code = client.Update(); });
  // With no file read yet, Update returns kVocabRequestNotSent instead of a libcurl code, and the
  // server records nothing.
  EXPECT_EQ(code, kVocabRequestNotSent);
  EXPECT_TRUE(Requests(server_).empty());
  EXPECT_NE(printed.find("热词文件没有找到 " + HotWordFilePath(docs_.path()) + " \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("热词请求没有发送: no word list could be read yet"), std::string::npos)
      << printed;

  printed = Printed([&] {
    WriteWords("甲\n");
    client.Update();
    WriteWords("甲\n乙\n");
    client.Update();
    std::remove(HotWordFilePath(docs_.path()).c_str());
    client.Update();
    // An empty file is an empty list, not a missing one.
    WriteWords("");
    client.Update();
  });

  std::vector<std::string> posted;
  for (const Request &request : Requests(server_)) {
    if (request.method == "POST") posted.push_back(request.body);
  }
  const std::vector<std::string> expected = {
      R"({"global_weight":2,"words":["甲"]})",
      R"({"global_weight":2,"words":["甲","乙"]})",
      R"({"global_weight":2,"words":["甲","乙"]})",
      R"({"global_weight":2,"words":[]})",
  };
  EXPECT_EQ(posted, expected) << printed;
  // Four updates, each a DELETE followed by a POST, give 8 requests. The earlier Update outside
  // this block sent none.
  EXPECT_EQ(Requests(server_).size(), 8u);
  EXPECT_NE(printed.find("热词: the 2 words of the last good file are sent again"),
            std::string::npos)
      << printed;
}

TEST_F(HotWordClientTest, TooLargeOrNotUtf8AFileSendsTheLastListAgain) {
  HotWordClient client(config_);
  client.SetHost(Host());
  std::string words;
  // 200000 numbered lines give a file large enough to trip the size limit, so its words are never
  // sent.
  for (int i = 0; i < 200000; ++i) words += "词语" + std::to_string(i) + "\n";
  const std::string printed = Printed([&] {
    WriteWords("甲\n");
    client.Update();
    WriteWords(words);
    client.Update();
    // The second line is blank, yet the reported line number is 3. Blank lines still count when
    // the position of the bad encoding is given.
    WriteWords("乙\n\n\xB1\xFB\n");  // a GBK word on line 3
    client.Update();
  });
  const std::string path = HotWordFilePath(docs_.path());
  EXPECT_NE(printed.find("热词文件太大 " + path), std::string::npos) << printed.substr(0, 2000);
  EXPECT_NE(printed.find("热词文件不是有效的 UTF-8 " + path + ": line 3, 热词没有更新 \n"),
            std::string::npos)
      << printed.substr(0, 2000);
  EXPECT_EQ(client.body(), R"({"global_weight":2,"words":["甲"]})");
  const std::vector<Request> requests = Requests(server_);
  ASSERT_EQ(requests.size(), 6u);
  // Requests alternate DELETE, POST, so the POSTs are at 1, 3 and 5. The rejected large and
  // non-UTF-8 files resend the first list at 3 and 5, and the server stores it each time.
  for (const size_t post : {3u, 5u}) {
    EXPECT_EQ(requests[post].method, "POST");
    EXPECT_EQ(requests[post].body, client.body());
    EXPECT_EQ(requests[post].verdict, "stored");
  }
}

TEST_F(HotWordClientTest, ShutDownDeletesOnThePrivateServer) {
  HotWordClient client(config_);
  client.SetHost(Host());
  int code = -2;
  const std::string printed = Printed([&] { code = client.DeleteVocabulary(); });
  EXPECT_EQ(code, 0);
  EXPECT_NE(printed.find("delete hotword code 0, HTTP 404 \n"), std::string::npos) << printed;
  const std::vector<Request> requests = Requests(server_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "http");
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].path, Path());
  // The plain-HTTP endpoint sends no Authorization header at all.
  EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
}

// A server that is not there, or too slow, costs a libcurl code and nothing more.
TEST_F(HotWordClientTest, ServerMissingDownOrSlowOnlyGivesCodes) {
  WriteWords("甲\n");
  HotWordClient client(config_);
  std::vector<int> codes;
  // Each run makes three requests: one DELETE from DeleteVocabulary, then the DELETE and POST
  // inside Update.
  const auto run = [&] {
    codes.push_back(client.DeleteVocabulary());
    codes.push_back(client.Update());
  };

  // Engines 0 and 2 never set a host: nothing is sent, and no address is tried.
  std::string printed = Printed(run);
  // Without SetHost both calls return kVocabRequestNotSent. The no-host message must appear twice,
  // once per call, which the second find after the first match checks.
  EXPECT_EQ(codes, (std::vector<int>{kVocabRequestNotSent, kVocabRequestNotSent}));
  EXPECT_EQ(printed.find("url "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("hotword code"), std::string::npos) << printed;
  const std::string no_host = "热词请求没有发送: no vocabulary host";
  EXPECT_NE(printed.find(no_host), std::string::npos) << printed;
  EXPECT_NE(printed.find(no_host, printed.find(no_host) + 1), std::string::npos) << printed;

  client.SetHost(Host());
  server_.Stop();  // its port refuses connections from now on
  codes.clear();
  printed = Printed(run);
  // Update still returns 0 when its requests fail: only DeleteVocabulary hands back the libcurl
  // code, which is 7 for a refused connection.
  EXPECT_EQ(codes, (std::vector<int>{CURLE_COULDNT_CONNECT, 0}));
  EXPECT_NE(printed.find("delete hotword code 7, no HTTP reply \n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("create hotword code 7, no HTTP reply \n"), std::string::npos) << printed;

  // The silent server accepts but never replies, so only the client's own time-out ends each
  // request. That gives code 28, CURLE_OPERATION_TIMEDOUT.
  SilentServer slow;
  client.SetHost(slow.HostPort());
  codes.clear();
  printed = Printed(run);
  EXPECT_EQ(codes, (std::vector<int>{CURLE_OPERATION_TIMEDOUT, 0}));
  EXPECT_NE(printed.find("delete hotword code 28, no HTTP reply \n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("create hotword code 28, no HTTP reply \n"), std::string::npos) << printed;
  // Each of the three requests was connected and left waiting for its answer.
  EXPECT_EQ(slow.accepted(), 3);
}

TEST_F(HotWordClientTest, VocabularyIdCannotLeaveItsPathSegment) {
  // This id holds path and URL delimiters: dots, slashes, a space, a question mark and a hash.
  WriteBytes(docs_.path() + "/Kelvox/routeConfig.ini", Gbk("[热词配置]\n热词Id=../a b/?x#\n"));
  ASSERT_EQ(EnsureHotWordId(BuildRouteConfig(docs_.path())), "../a b/?x#");
  HotWordClient client(config_);
  client.SetHost(Host());
  Printed([&] { client.DeleteVocabulary(); });
  const std::vector<Request> requests = Requests(server_);
  ASSERT_EQ(requests.size(), 1u);
  // Each delimiter is percent-encoded while the letters stay, so "." becomes %2E, "/" becomes %2F,
  // " " becomes %20, "?" becomes %3F and "#" becomes %23. The id therefore stays one segment after
  // /custom/vocabs/.
  EXPECT_EQ(requests[0].path, "/custom/vocabs/%2E%2E%2Fa%20b%2F%3Fx%23");
}

}  // namespace
