/*
 * Builds the JSON message that opens a stream and signs it. CheckStartParameters is meant to
 * reject unusable parameters first. StartMessage then writes the members in a fixed order and
 * appends a signature from HmacSha256Base64, which hashes the StringToSign text keyed by the
 * access key secret; the secret itself is never written as a member. The timestamp and nonce go
 * both into the message and into the signed text, so the caller makes them once, with UtcTimestamp
 * and RandomNonce, and passes the same values to StartMessage.
 */
#include "standins/realtime_sdk/start_message.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

#include "standins/realtime_sdk/json_value.h"

namespace morvik::realtime_sdk {

namespace {

constexpr std::string_view kScheme = "RTS1-HMAC-SHA256";

// The cast to unsigned char keeps bytes of 0x80 and above, as found in UTF-8 text, from comparing
// as negative and being taken for control characters.
bool HasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Always writes a leading comma, so it may only follow a member already written; StartMessage
// opens the object with "type" for that reason.
void AppendMember(std::string &out, std::string_view name, std::string_view value) {
  out += ',';
  AppendJsonString(out, name);
  out += ':';
  AppendJsonString(out, value);
}

}  // namespace

// Returns the first problem in the order checked. Empty vocabulary, user and org ids pass, and
// response_mode is not checked at all.
std::string CheckStartParameters(const StartParameters &p) {
  if (p.app_key.empty()) return "no app key was set";
  if (p.access_key_id.empty() || p.access_key_secret.empty()) return "no access key was set";
  // A line feed in any of these texts would split one field into two lines of the signed text and
  // shift every later field, so each text parameter is checked, the secret included.
  const std::string *texts[] = {&p.app_key, &p.vocabulary_id, &p.user_id,
                                &p.org_id,  &p.access_key_id, &p.access_key_secret};
  for (const std::string *t : texts) {
    if (HasControl(*t)) return "a stream parameter holds a control character";
  }
  if (p.sample_rate <= 0) return "the sample rate must be positive";
  return {};
}

std::string StringToSign(const StartParameters &p, std::string_view timestamp,
                         std::string_view nonce, std::string_view target) {
  // Each field gets its own line after the scheme name, even when empty. For example, with no
  // vocabulary, user or org id, the text holds three empty lines in their places, so every later
  // field keeps its position.
  std::string text(kScheme);
  for (std::string_view field : {timestamp, nonce, std::string_view(p.access_key_id),
                                 std::string_view(p.app_key), std::string_view(p.vocabulary_id),
                                 std::string_view(p.user_id), std::string_view(p.org_id)}) {
    text += '\n';
    text += field;
  }
  text += '\n' + std::to_string(p.sample_rate);
  text += '\n' + std::to_string(p.response_mode);
  text += '\n';
  text += target;
  return text;
}

std::string HmacSha256Base64(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest, &length)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  // Base64 needs 4 characters for every 3 bytes, rounded up. A 32-byte SHA-256 digest gives 4 *
  // ((32 + 2) / 3) = 44 characters, plus one for the NUL that EVP_EncodeBlock writes, which the
  // resize below drops.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), digest,
                                static_cast<int>(length));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string StartMessage(const StartParameters &p, std::string_view target,
                         std::string_view timestamp, std::string_view nonce) {
  // Names and text values go through AppendJsonString for escaping; numbers are written with
  // to_string and need none.
  std::string out = "{\"type\":\"start\"";
  AppendMember(out, "app_key", p.app_key);
  AppendMember(out, "vocabulary_id", p.vocabulary_id);
  AppendMember(out, "user_id", p.user_id);
  AppendMember(out, "org_id", p.org_id);
  out += ",\"sample_rate\":" + std::to_string(p.sample_rate);
  out += ",\"response_mode\":" + std::to_string(p.response_mode);
  out += ",\"format\":\"pcm_s16le\"";
  AppendMember(out, "access_key_id", p.access_key_id);
  AppendMember(out, "timestamp", timestamp);
  AppendMember(out, "nonce", nonce);
  AppendMember(out, "signature_method", "HMAC-SHA256");
  // The signature covers the same timestamp and nonce written above, and also the target, which is
  // not written as a member of the message.
  AppendMember(out, "signature",
               HmacSha256Base64(p.access_key_secret, StringToSign(p, timestamp, nonce, target)));
  out += '}';
  return out;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // gmtime_r fills this local tm, so concurrent callers do not share the static result that gmtime
  // returns. The 20-character result fits in buf with its NUL.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string RandomNonce() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; any other value means no usable random bytes, so no
  // nonce is made.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Writes each byte as two hex digits, high nibble first: 0xA7 becomes "a7", giving 32 digits in
  // all.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace morvik::realtime_sdk
