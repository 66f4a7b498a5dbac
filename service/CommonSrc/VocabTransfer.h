// libcurl plumbing shared by the vocabulary requests: owned easy handles and header
// lists, the transfer policy every handle gets, the reply collector, and the console lines
// that tell how a request went.
//
// Every handle verifies TLS peers and host names against the system's certificates, or
// against the bundle that SONIVEX_CA_FILE names (tests); speaks only HTTP and HTTPS; and
// never uses signals (the service has several threads).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

inline constexpr char kCaFileVariable[] = "SONIVEX_CA_FILE";

struct CurlEasyDeleter {
  void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// A header list in sending order.
class CurlHeaderList {
 public:
  // False when libcurl could not take the line.
  bool Append(const char *line);
  curl_slist *get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListDeleter> list_;
};

// libcurl's process start-up, done once, whoever asks first.
void StartCurl();

// A new easy handle with the transfer policy set; null when libcurl cannot make one.
CurlHandle NewTransferHandle();

// The HTTP status of the reply the handle's last transfer got; 0 when none came.
long ReplyStatus(CURL *handle);

// "<what> hotword code <libcurl code>, HTTP <status> \n", or "..., no HTTP reply \n" when
// no reply came: libcurl's code alone shows a request the server refused as a success.
void PrintVocabOutcome(const char *what, int code, long http_status);

// "热词请求没有发送: <why> \n": a request that did not go out, and why.
void PrintVocabNotSent(const std::string &why);

// libcurl write callback: appends size * count bytes to the std::string that `response`
// points to and takes them all.
size_t AppendResponse(char *data, size_t size, size_t count, void *response);

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string Utf8ToWide(const char *utf8);

// UTF-8 text from a file or a server as the console shows it: valid UTF-8 up to the first
// NUL, whatever the bytes were.
std::string Utf8ForConsole(std::string_view reply);

// False for an address without a host ("http:///custom/..."), which libcurl would read
// as a host named after the first path element.
bool AddressHasHost(std::string_view address);

// A text made safe as one segment of an address path: everything but letters, digits and
// "-_~" percent-encoded (dots too, so "." or ".." cannot climb the path).
std::string EscapePathSegment(std::string_view text);
