/*
 * Implements the libcurl helpers: a one-time global start-up, easy handles built with a fixed TLS
 * and protocol policy, reading back the HTTP status, the console lines about a request's outcome,
 * a write callback that collects a reply into a string, and text helpers for UTF-8 cleanup, host
 * checks and path-segment escaping. NewTransferHandle calls StartCurl itself, so callers need not
 * call them in any order.
 */
#include "service/CommonSrc/VocabTransfer.h"

#include <cstdlib>
#include <mutex>

#include "platform/text/utf16_codec.h"
#include "service/CommonSrc/Console.h"

bool CurlHeaderList::Append(const char *line) {
  curl_slist *grown = curl_slist_append(list_.get(), line);
  if (grown == nullptr) return false;
  // curl_slist_append hands back the head: new for the first line, the same after.
  if (!list_) list_.reset(grown);
  return true;
}

void StartCurl() {
  static std::once_flag started;
  // call_once means concurrent first callers start libcurl once; the result of curl_global_init is
  // not checked.
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CurlHandle NewTransferHandle() {
  StartCurl();
  CurlHandle handle(curl_easy_init());
  // A null handle is returned as it is, with no options set.
  if (!handle) return handle;
  CURL *h = handle.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const char *ca_file = std::getenv(kCaFileVariable);
  // An unset or empty variable keeps the system's certificates.
  if (ca_file != nullptr && *ca_file != '\0') curl_easy_setopt(h, CURLOPT_CAINFO, ca_file);
  return handle;
}

long ReplyStatus(CURL *handle) {
  long status = 0;
  // A failed query reads as 0, just as no reply does, so PrintVocabOutcome then prints "no HTTP
  // reply".
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

void PrintVocabOutcome(const char *what, int code, long http_status) {
  if (http_status > 0) {
    ASR::ConsolePrint("%s hotword code %d, HTTP %ld \n", what, code, http_status);
  } else {
    ASR::ConsolePrint("%s hotword code %d, no HTTP reply \n", what, code);
  }
}

void PrintVocabNotSent(const std::string &why) {
  ASR::ConsolePrint("热词请求没有发送: %s \n", why.c_str());
}

size_t AppendResponse(char *data, size_t size, size_t count, void *response) {
  // Returning the full byte count tells libcurl everything was taken; a smaller count would abort
  // the transfer.
  const size_t bytes = size * count;
  static_cast<std::string *>(response)->append(data, bytes);
  return bytes;
}

std::u16string Utf8ToWide(const char *utf8) {
  return platform::Utf8ToUtf16(utf8 == nullptr ? std::string_view() : std::string_view(utf8));
}

std::string Utf8ForConsole(std::string_view reply) {
  // Up to the first NUL, as a C text would be printed.
  const std::string text(reply.substr(0, reply.find('\0')));
  // The round trip through UTF-16 replaces bytes that do not start a valid sequence with U+FFFD,
  // so the result is valid UTF-8.
  return platform::Utf16ToUtf8(Utf8ToWide(text.c_str()));
}

bool AddressHasHost(std::string_view address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const size_t host_at = scheme_end + 3;
  return host_at < address.size() && address[host_at] != '/';
}

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '~';
    if (plain) {
      escaped.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped.push_back('%');
      // '.' (0x2E) becomes "%2E", and the byte 0xE4 becomes "%E4".
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0F]);
    }
  }
  return escaped;
}
