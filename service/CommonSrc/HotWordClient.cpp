#include "service/CommonSrc/HotWordClient.h"

#include <memory>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/ServiceParts.h"

namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kTimeoutSeconds = 2;

// The client as the service's hot-word part: start-up and the commands reach it through
// this, one at a time.
class HotWordPart : public ASR::HotWordService {
 public:
  void SetHost(const std::string &host) override { TheHotWordClient().SetHost(host); }
  int Update() override { return TheHotWordClient().Update(); }
  int DeleteVocabulary() override { return TheHotWordClient().DeleteVocabulary(); }
};

}  // namespace

HotWordClient::HotWordClient(const RouteConfig &config)
    : config_(config), word_file_(HotWordFilePath(config.documents_folder)) {}

void HotWordClient::LoadHotWords() {
  HotWordList words;
  std::string error;
  switch (ReadHotWordFile(word_file_, &words, &error)) {
    case HotWordFileStatus::kMissing:
      ASR::ConsolePrint("热词文件没有找到 %s \n", word_file_.c_str());
      return;
    case HotWordFileStatus::kUnreadable:
      ASR::ConsolePrint("热词文件读取失败 %s: %s \n", word_file_.c_str(), error.c_str());
      return;
    case HotWordFileStatus::kTooLarge:
      ASR::ConsolePrint("热词文件太大 %s: %s, 热词没有更新 \n", word_file_.c_str(), error.c_str());
      return;
    case HotWordFileStatus::kLoaded:
      break;
  }
  word_count_ = words.count;
  body_ = HotWordBody(global_weight_, words.list);
  ASR::ConsolePrint("\n 热词： %s \n", Utf8ForConsole(words.list).c_str());
}

std::string HotWordClient::PrivateServerAddress() const {
  return "http://" + host_ + "/custom/vocabs/" + EscapePathSegment(VocabularyId());
}

void HotWordClient::Setup() {
  const std::string address = PrivateServerAddress();
  ASR::ConsolePrint("url %s \n", address.c_str());
  handle_ = NewTransferHandle();
  if (!handle_) return;
  CURL *h = handle_.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
}

int HotWordClient::PerformAndRelease() {
  if (!handle_) return kVocabRequestNotSent;
  if (host_.empty()) {
    // No host was ever set (engines 0 and 2): nothing to talk to.
    handle_.reset();
    return CURLE_URL_MALFORMAT;
  }
  const CURLcode code = curl_easy_perform(handle_.get());
  handle_.reset();
  return static_cast<int>(code);
}

int HotWordClient::Update() {
  LoadHotWords();
  if (config_.client_kind == kClientPublicCloud) return UploadToCloud();
  return UploadToPrivateServer();
}

int HotWordClient::UploadToPrivateServer() {
  Setup();
  if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
  ASR::ConsolePrint("delete hotword code %d \n", PerformAndRelease());

  Setup();
  CurlHeaderList headers;
  if (handle_) {
    CURL *h = handle_.get();
    const bool listed = headers.Append("Accept:application/json") &&
                        headers.Append("Content-type:application/json;charset=UTF-8") &&
                        headers.Append("charset:utf-8");
    if (listed) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
  }
  ASR::ConsolePrint("create hotword code %d \n", PerformAndRelease());
  return 0;
}

int HotWordClient::UploadToCloud() {
  std::string error;
  const std::string key_id = ReadCredential(Credential::kCloudAccessKeyId, &error, config_);
  const std::string key_secret =
      key_id.empty() ? std::string()
                     : ReadCredential(Credential::kCloudAccessKeySecret, &error, config_);
  if (key_id.empty() || key_secret.empty()) {
    ASR::ConsolePrint("热词请求没有发送: %s \n", error.c_str());
    return kVocabRequestNotSent;
  }
  return UploadCloudVocab(host_, body_, key_id, key_secret, kCloudVocabUserId, VocabularyId(),
                          clock_);
}

int HotWordClient::DeleteVocabulary() {
  Setup();
  if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
  return PerformAndRelease();
}

HotWordClient &TheHotWordClient() {
  static HotWordClient client(TheRouteConfig());
  return client;
}

void InstallHotWordClient() {
  ASR::SetHotWordService(std::make_unique<HotWordPart>());
}
