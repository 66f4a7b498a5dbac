/*
 * Implements the request signing helpers with OpenSSL: base64 of raw bytes, HMAC-SHA1 and MD5
 * digests rendered in base64, the newline-joined text to sign, and the GMT date header formatted
 * in the C locale. When OpenSSL fails, a digest function uses an empty digest, so its output is an
 * empty base64 text rather than an error.
 */
#include "service/CommonSrc/VocabSigning.h"

#include <locale.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// The C locale as a locale object, so the date never follows the process locale.
locale_t CLocale() {
  // Made once. If newlocale fails, the null locale is kept, and GmtDateString throws on every
  // call.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

void Base64Encode(const unsigned char *bytes, size_t length, char *out) {
  // EVP_EncodeBlock takes an int length; whole groups of three bytes keep the pieces
  // joinable without padding in between.
  constexpr size_t kPiece = size_t{INT_MAX} / 3 * 3;
  auto *to = reinterpret_cast<unsigned char *>(out);
  // The do-while runs once even for length 0, encoding nothing and leaving an empty text.
  do {
    const size_t take = length < kPiece ? length : kPiece;
    // EVP_EncodeBlock returns the number of characters it wrote, so to moves to the end of this
    // piece.
    to += EVP_EncodeBlock(to, bytes, static_cast<int>(take));
    bytes += take;
    length -= take;
  } while (length > 0);
  *to = '\0';
}

void HmacSha1Base64(const char *text, const char *key, char *out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (HMAC(EVP_sha1(), key, static_cast<int>(std::strlen(key)),
           reinterpret_cast<const unsigned char *>(text), std::strlen(text), digest,
           &digest_length) == nullptr) {
    // A failed HMAC leaves an empty digest, so out becomes an empty text.
    digest_length = 0;
  }
  Base64Encode(digest, digest_length, out);
}

std::string ContentMd5Base64(std::string_view body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (EVP_Digest(body.data(), body.size(), digest, &digest_length, EVP_md5(), nullptr) != 1)
    digest_length = 0;
  // Sized for the largest digest; MD5's 16 bytes need only 24 characters.
  char text[Base64Size(EVP_MAX_MD_SIZE)];
  Base64Encode(digest, digest_length, text);
  return text;
}

std::string VocabTextToSign(std::string_view method, std::string_view content_md5,
                            std::string_view date) {
  std::string text;
  text.append(method).append("\n");
  text.append(kVocabAccept).append("\n");
  text.append(content_md5).append("\n");
  text.append(kVocabContentType).append("\n");
  text.append(date);
  return text;
}

std::string GmtDateString(std::time_t when) {
  struct tm utc {};
  char text[64];
  const locale_t c_locale = CLocale();
  if (c_locale == static_cast<locale_t>(0) || ::gmtime_r(&when, &utc) == nullptr ||
      ::strftime_l(text, sizeof(text), "%a, %d %b %Y %X GMT", &utc, c_locale) == 0) {
    throw std::runtime_error("get time fail");
  }
  return text;
}

std::string GmtDateString() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) throw std::runtime_error("get time fail");
  return GmtDateString(now);
}
