/*
 * Uploads and deletes the hot-word vocabulary. Update loads the word file into a JSON body, then
 * either sends a signed upload to the public cloud or runs a DELETE and then a POST on the private
 * server. DeleteVocabulary removes the vocabulary the same two ways. Each private-server request
 * goes through Setup, which makes a fresh libcurl handle, and PerformAndRelease, which runs it and
 * frees it. HotWordPart passes the service's hot-word calls to the single TheHotWordClient.
 */
#include "service/CommonSrc/HotWordClient.h"

#include <memory>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/ServiceParts.h"

namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kTimeoutSeconds = 2;

constexpr char kNoHost[] = "no vocabulary host (hot words go with the cloud real-time engine)";

// The client as the service's hot-word part: start-up and the commands reach it through
// this, one at a time.
class HotWordPart : public ASR::HotWordService {
 public:
  // Each call goes to the process-wide client, so start-up and the commands share one host, body
  // and word count.
  void SetHost(const std::string &host) override { TheHotWordClient().SetHost(host); }
  int Update() override { return TheHotWordClient().Update(); }
  int DeleteVocabulary() override { return TheHotWordClient().DeleteVocabulary(); }
};

}  // namespace

HotWordClient::HotWordClient(const RouteConfig &config)
    : config_(config), word_file_(HotWordFilePath(config.documents_folder)) {}

bool HotWordClient::LoadHotWords() {
  HotWordList words;
  std::string error;
  switch (ReadHotWordFile(word_file_, &words, &error)) {
    case HotWordFileStatus::kMissing:
      ASR::ConsolePrint("热词文件没有找到 %s \n", word_file_.c_str());
      return false;
    case HotWordFileStatus::kUnreadable:
      ASR::ConsolePrint("热词文件读取失败 %s: %s \n", word_file_.c_str(), error.c_str());
      return false;
    case HotWordFileStatus::kTooLarge:
      ASR::ConsolePrint("热词文件太大 %s: %s, 热词没有更新 \n", word_file_.c_str(), error.c_str());
      return false;
    case HotWordFileStatus::kNotUtf8:
      ASR::ConsolePrint("热词文件不是有效的 UTF-8 %s: %s, 热词没有更新 \n", word_file_.c_str(),
                        error.c_str());
      return false;
    case HotWordFileStatus::kLoaded:
      break;
  }
  // Only a good load replaces the count and the body, so a bad file later leaves the last good
  // list to be sent again.
  word_count_ = words.count;
  body_ = HotWordBody(global_weight_, words.list);
  ASR::ConsolePrint("\n 热词： %s \n", Utf8ForConsole(words.list).c_str());
  return true;
}

std::string HotWordClient::PrivateServerAddress() const {
  return "http://" + host_ + "/custom/vocabs/" + EscapePathSegment(VocabularyId());
}

void HotWordClient::Setup() {
  const std::string address = PrivateServerAddress();
  ASR::ConsolePrint("url %s \n", address.c_str());
  handle_ = NewTransferHandle();
  // If no handle could be made, no option is set and PerformAndRelease answers
  // kVocabRequestNotSent without sending anything.
  if (!handle_) return;
  CURL *h = handle_.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // With CURLOPT_HEADER the reply's headers reach libcurl's default write target along with the
  // body.
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
}

int HotWordClient::PerformAndRelease(long *http_status) {
  *http_status = 0;
  if (!handle_) return kVocabRequestNotSent;
  const CURLcode code = curl_easy_perform(handle_.get());
  *http_status = ReplyStatus(handle_.get());
  // The handle is freed after every transfer, so each request needs its own Setup first.
  handle_.reset();
  return static_cast<int>(code);
}

int HotWordClient::Update() {
  const bool loaded = LoadHotWords();
  // The words are loaded before the host check, so the list is printed even when nothing can be
  // sent.
  if (host_.empty()) {
    PrintVocabNotSent(kNoHost);
    return kVocabRequestNotSent;
  }
  if (body_.empty()) {
    // A DELETE now could only be followed by an empty POST, which the server refuses:
    // its list would be gone.
    PrintVocabNotSent("no word list could be read yet, the server's list is left as it is");
    return kVocabRequestNotSent;
  }
  if (!loaded)
    ASR::ConsolePrint("热词: the %d words of the last good file are sent again \n", word_count_);
  if (config_.client_kind == kClientPublicCloud) return UploadToCloud();
  return UploadToPrivateServer();
}

int HotWordClient::UploadToPrivateServer() {
  long status = 0;
  Setup();
  // The DELETE's outcome is only printed; a failed DELETE does not stop the POST that follows.
  if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
  int code = PerformAndRelease(&status);
  PrintVocabOutcome("delete", code, status);

  Setup();
  // The header list must live until after PerformAndRelease, because libcurl reads it during the
  // transfer.
  CurlHeaderList headers;
  if (handle_) {
    CURL *h = handle_.get();
    const bool listed = headers.Append("Accept:application/json") &&
                        headers.Append("Content-type:application/json;charset=UTF-8") &&
                        headers.Append("charset:utf-8");
    // If any header cannot be appended, the request goes without custom headers rather than with a
    // partial list.
    if (listed) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // CURLOPT_POSTFIELDS does not copy the data, so body_ must stay unchanged until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
  }
  code = PerformAndRelease(&status);
  PrintVocabOutcome("create", code, status);
  // Answers 0 whatever the two requests returned; their codes are only printed.
  return 0;
}

bool HotWordClient::CloudCredentials(std::string *key_id, std::string *key_secret) const {
  std::string error;
  *key_id = ReadCredential(Credential::kCloudAccessKeyId, &error, config_);
  // The secret is read only when the id was found, so the printed error names the first missing
  // credential.
  if (!key_id->empty())
    *key_secret = ReadCredential(Credential::kCloudAccessKeySecret, &error, config_);
  if (key_id->empty() || key_secret->empty()) {
    PrintVocabNotSent(error);
    return false;
  }
  return true;
}

int HotWordClient::UploadToCloud() {
  std::string key_id, key_secret;
  if (!CloudCredentials(&key_id, &key_secret)) return kVocabRequestNotSent;
  return UploadCloudVocab(host_, body_, key_id, key_secret, kCloudVocabUserId, VocabularyId(),
                          clock_);
}

int HotWordClient::DeleteVocabulary() {
  if (host_.empty()) {
    PrintVocabNotSent(kNoHost);
    return kVocabRequestNotSent;
  }
  long status = 0;
  int code = kVocabRequestNotSent;
  if (config_.client_kind == kClientPublicCloud) {
    // The public host takes signed requests only; an unsigned one would leave the list.
    std::string key_id, key_secret;
    if (!CloudCredentials(&key_id, &key_secret)) return kVocabRequestNotSent;
    const std::string address = CloudVocabAddress(host_, kCloudVocabUserId, VocabularyId());
    ASR::ConsolePrint("url %s \n", address.c_str());
    code = DeleteCloudVocab(address, key_id, key_secret, kCloudVocabUserId, VocabularyId(), clock_,
                            &status);
  } else {
    Setup();
    if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
    code = PerformAndRelease(&status);
  }
  PrintVocabOutcome("delete", code, status);
  return code;
}

HotWordClient &TheHotWordClient() {
  static HotWordClient client(TheRouteConfig());
  return client;
}

void InstallHotWordClient() {
  ASR::SetHotWordService(std::make_unique<HotWordPart>());
}
