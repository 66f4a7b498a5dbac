// The public cloud vocabulary service (client kind 3): signed requests over HTTPS.
//
// Address: https://<host>/asr/custom/<user id>/vocabs/<vocabulary id>. Each request
// carries, in this order, "accept:application/json", "content-type:application/json",
// "Accept-Charset:utf-8", "contentType:utf-8", "date:<date>" and
// "Authorization:Dataplus <key id>:<signature>" (see VocabSigning.h); no content-MD5
// header is sent. Replies are collected and printed; each transfer may take 30 s.
//
// The key secret only keys the signature: it is never printed or sent.
#pragma once

#include <ctime>
#include <string>

// The user id of the cloud account, a path element of the address.
inline constexpr char kCloudVocabUserId[] = "111";

// Answered when no request went out: no transfer handle, a date that cannot be
// formatted, or a header that cannot be sent as it is.
inline constexpr int kVocabRequestNotSent = -1;

// Where the signed requests take their date from; null means the system clock.
using VocabClock = std::time_t (*)();

std::string CloudVocabAddress(const std::string &host, const std::string &user_id,
                              const std::string &vocabulary_id);

// Signed DELETE, then signed POST of `body`, on the cloud address. Prints
// "post hotword url: <address> \n", each reply and how each request went (libcurl's code
// and the HTTP status, VocabTransfer.h); answers libcurl's code of the POST.
int UploadCloudVocab(const std::string &host, const std::string &body, const std::string &key_id,
                     const std::string &key_secret, const std::string &user_id,
                     const std::string &vocabulary_id, VocabClock clock = nullptr);

// Signed DELETE of `address`; prints the signature and the reply. Answers libcurl's
// code, and the reply's HTTP status in *http_status when given (0 when no reply came).
// The user id and the vocabulary id are already part of the address.
int DeleteCloudVocab(const std::string &address, const std::string &key_id,
                     const std::string &key_secret, const std::string &user_id,
                     const std::string &vocabulary_id, VocabClock clock = nullptr,
                     long *http_status = nullptr);
