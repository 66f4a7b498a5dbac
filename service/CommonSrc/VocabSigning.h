// Signing of the public cloud vocabulary requests (the "Dataplus" scheme).
//
// The text to sign is
//   <method> \n application/json \n <content MD5> \n application/json \n <date>
// where the content MD5 is the base64 of the MD5 digest of the body (24 characters) for a
// POST and empty for a DELETE, and the date is the request's "date" header. The signature
// is the base64 of HMAC-SHA1 over that text keyed with CloudAccessKeySecret; it goes into
// "Authorization: Dataplus <CloudAccessKeyId>:<signature>".
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

inline constexpr char kVocabAccept[] = "application/json";
inline constexpr char kVocabContentType[] = "application/json";
inline constexpr char kVocabCharset[] = "utf-8";

// Room for the base64 text of `length` bytes with its NUL.
constexpr size_t Base64Size(size_t length) {
  return (length + 2) / 3 * 4 + 1;
}
// Room for HmacSha1Base64's output: a 20-byte digest in base64 (28 characters) and NUL.
inline constexpr size_t kHmacSha1Base64Size = Base64Size(20);

// Base64 without line breaks, NUL-terminated; `out` holds Base64Size(length) bytes.
void Base64Encode(const unsigned char *bytes, size_t length, char *out);

// HMAC-SHA1 of `text` keyed with `key` (both up to their NUL), in base64 into `out`
// (kHmacSha1Base64Size bytes).
void HmacSha1Base64(const char *text, const char *key, char *out);

// The base64 of the MD5 digest of `body`.
std::string ContentMd5Base64(std::string_view body);

// The text to sign of one request.
std::string VocabTextToSign(std::string_view method, std::string_view content_md5,
                            std::string_view date);

// "Sun, 13 Dec 2026 19:20:09 GMT": the time in UTC, formatted "%a, %d %b %Y %X GMT" in
// the C locale whatever the process locale is. Throws std::runtime_error("get time fail")
// when the time cannot be formatted (a year that does not fit).
std::string GmtDateString(std::time_t when);
// The same for the current time.
std::string GmtDateString();
