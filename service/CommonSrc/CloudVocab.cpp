/*
 * Builds the cloud vocabulary address and sends signed DELETE and POST requests through libcurl.
 * Each request gets a date from the given clock or the system, and a signature over method, body
 * digest and date. It also gets a fixed set of header lines, each checked for length and line
 * breaks. SendSigned runs one transfer and prints the reply. UploadCloudVocab deletes first and
 * prints that outcome, then creates, answering only the create's code.
 */
#include "service/CommonSrc/CloudVocab.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/VocabSigning.h"
#include "service/CommonSrc/VocabTransfer.h"

namespace {

// The longest header line the service sends.
constexpr size_t kMaxHeaderLine = 255;
// Passed to CURLOPT_TIMEOUT, so it bounds the whole transfer, connecting included, not only the
// wait for a reply.
constexpr long kCloudTimeoutSeconds = 30;

// The request's date; empty, with the reason printed, when it cannot be formatted.
std::optional<std::string> RequestDate(VocabClock clock) {
  // Formatting can throw runtime_error; catching it here turns a bad date into a request that is
  // printed as not sent.
  try {
    return clock != nullptr ? GmtDateString(clock()) : GmtDateString();
  } catch (const std::runtime_error &e) {
    PrintVocabNotSent(e.what());
    return std::nullopt;
  }
}

std::string Sign(std::string_view method, std::string_view content_md5, std::string_view date,
                 const std::string &key_secret) {
  const std::string text = VocabTextToSign(method, content_md5, date);
  char signature[kHmacSha1Base64Size];
  HmacSha1Base64(text.c_str(), key_secret.c_str(), signature);
  return signature;
}

// One header line "<name>:<value>"; false, with the reason printed, when it is too long
// to send or holds a character that would end the line early.
bool AddHeader(CurlHeaderList *headers, const char *name, const std::string &value) {
  const std::string line = std::string(name) + ":" + value;
  if (line.size() > kMaxHeaderLine) {
    PrintVocabNotSent(std::string("the ") + name + " header is longer than " +
                      std::to_string(kMaxHeaderLine) + " characters");
    return false;
  }
  for (const char c : line) {
    if (c == '\r' || c == '\n' || c == '\0') {
      PrintVocabNotSent(std::string("the ") + name + " header holds a line break");
      return false;
    }
  }
  if (!headers->Append(line.c_str())) {
    PrintVocabNotSent("no memory for the headers");
    return false;
  }
  return true;
}

// Sends one signed request (a POST when `body` is given, else a DELETE), prints the reply
// and answers libcurl's code; *http_status gets the reply's status (0 when none came).
int SendSigned(const std::string &address, const std::string *body, const std::string &date,
               const std::string &key_id, const std::string &signature, long *http_status) {
  *http_status = 0;
  CurlHeaderList headers;
  // The headers are added in a fixed order; the first one refused stops the rest, and then nothing
  // is sent.
  if (!AddHeader(&headers, "accept", kVocabAccept) ||
      !AddHeader(&headers, "content-type", kVocabContentType) ||
      !AddHeader(&headers, "Accept-Charset", kVocabCharset) ||
      !AddHeader(&headers, "contentType", kVocabCharset) || !AddHeader(&headers, "date", date) ||
      !AddHeader(&headers, "Authorization", "Dataplus " + key_id + ":" + signature)) {
    return kVocabRequestNotSent;
  }
  // Checked only after the headers pass, and answered with libcurl's own malformed-URL code rather
  // than kVocabRequestNotSent.
  if (!AddressHasHost(address)) {
    PrintVocabNotSent("the address " + address + " names no host");
    return CURLE_URL_MALFORMAT;
  }
  CurlHandle handle = NewTransferHandle();
  if (!handle) {
    PrintVocabNotSent("libcurl could not make a transfer handle");
    return kVocabRequestNotSent;
  }
  CURL *h = handle.get();
  std::string reply;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  // Setting POSTFIELDS makes libcurl send a POST; the explicit size means the body's length is not
  // taken with strlen, so an embedded NUL does not cut it.
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
  } else {
    // Without a body, only the method is changed to DELETE and no request body is sent.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendResponse);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kCloudTimeoutSeconds);
  const CURLcode code = curl_easy_perform(h);
  *http_status = ReplyStatus(h);
  // The header list was declared before the handle, so it outlives the handle that points at it.
  handle.reset();
  ASR::ConsolePrint("result=%s \n", Utf8ForConsole(reply).c_str());
  return static_cast<int>(code);
}

}  // namespace

std::string CloudVocabAddress(const std::string &host, const std::string &user_id,
                              const std::string &vocabulary_id) {
  // Both ids pass through EscapePathSegment; the host is inserted as given, with any ":port" it
  // carries.
  return "https://" + host + "/asr/custom/" + EscapePathSegment(user_id) + "/vocabs/" +
         EscapePathSegment(vocabulary_id);
}

int UploadCloudVocab(const std::string &host, const std::string &body, const std::string &key_id,
                     const std::string &key_secret, const std::string &user_id,
                     const std::string &vocabulary_id, VocabClock clock) {
  const std::string address = CloudVocabAddress(host, user_id, vocabulary_id);
  ASR::ConsolePrint("post hotword url: %s \n", address.c_str());
  long status = 0;
  // The local status first receives the delete's HTTP status; SendSigned resets it to 0 before the
  // create writes its own.
  const int deleted =
      DeleteCloudVocab(address, key_id, key_secret, user_id, vocabulary_id, clock, &status);
  PrintVocabOutcome("delete", deleted, status);

  // A fresh date is taken for the POST, so its signature matches its own date header rather than
  // the delete's.
  const std::optional<std::string> date = RequestDate(clock);
  if (!date) return kVocabRequestNotSent;
  // The POST signs the body's MD5 digest although no such header is sent; the DELETE signs an
  // empty digest.
  const std::string signature = Sign("POST", ContentMd5Base64(body), *date, key_secret);
  const int created = SendSigned(address, &body, *date, key_id, signature, &status);
  PrintVocabOutcome("create", created, status);
  return created;
}

int DeleteCloudVocab(const std::string &address, const std::string &key_id,
                     const std::string &key_secret, const std::string & /*user_id*/,
                     const std::string & /*vocabulary_id*/, VocabClock clock, long *http_status) {
  long status = 0;
  // Points at a local when the caller passed null, so every write below can go through the pointer
  // unchecked.
  if (http_status == nullptr) http_status = &status;
  *http_status = 0;
  const std::optional<std::string> date = RequestDate(clock);
  if (!date) return kVocabRequestNotSent;
  const std::string signature = Sign("DELETE", "", *date, key_secret);
  ASR::ConsolePrint("szHmacsha1base64: %s \n\n", signature.c_str());
  return SendSigned(address, nullptr, *date, key_id, signature, http_status);
}
