// The message that opens a stream, and the signature that authenticates it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace morvik::realtime_sdk {

struct StartParameters {
  std::string app_key;
  std::string vocabulary_id;
  std::string user_id;
  std::string org_id;
  std::string access_key_id;
  std::string access_key_secret;  // signs; never part of a message
  int sample_rate = 16000;
  int response_mode = 0;
};

// Why these parameters cannot start a stream (empty when they can): the app key and both
// parts of the access key are required, and no text may hold a control character (the text
// to sign is one field per line).
std::string CheckStartParameters(const StartParameters &p);

// The text the signature covers: the scheme name, then timestamp, nonce, access key id, app
// key, vocabulary id, user id, org id, sample rate, response mode and the request target,
// joined by line feeds.
std::string StringToSign(const StartParameters &p, std::string_view timestamp,
                         std::string_view nonce, std::string_view target);

// base64 of HMAC-SHA256(key, text).
std::string HmacSha256Base64(std::string_view key, std::string_view text);

// {"type":"start", parameters..., "access_key_id", "timestamp", "nonce", "signature_method",
// "signature"}; the secret is used only to sign.
std::string StartMessage(const StartParameters &p, std::string_view target,
                         std::string_view timestamp, std::string_view nonce);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string UtcTimestamp(std::chrono::system_clock::time_point when);
// 16 random bytes as 32 lower-case hex digits.
std::string RandomNonce();

}  // namespace morvik::realtime_sdk
