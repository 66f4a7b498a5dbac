// The hot-word client: keeps the word list of the cloud real-time engine as one vocabulary
// on a vocabulary service.
//
// Client kinds other than 3 talk plain HTTP to the engine's own server:
//   DELETE and POST http://<host>/custom/vocabs/<vocabulary id>
// with a connect time-out of 5 s, a transfer time-out of 2 s, and the reply (headers and
// body) written to standard output. Client kind 3 goes to the public cloud vocabulary
// service with signed requests (CloudVocab.h). The vocabulary id is the one the last
// EnsureHotWordId settled on. Each request's outcome is printed with libcurl's code and
// the reply's HTTP status.
//
// The server's list is never wiped by accident: an upload deletes the old vocabulary only
// to post a list, so a word file that cannot be used (missing, unreadable, too large, not
// UTF-8) sends the list of the last good load again, or nothing when there was none. With
// no host (engines other than 4 never set one) nothing is sent at all.
//
// One process-wide client (TheHotWordClient), used by one thread at a time: the service
// runs its uploads and deletes one after the other.
#pragma once

#include <string>

#include "service/CommonSrc/CloudVocab.h"
#include "service/CommonSrc/HotWordList.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/VocabTransfer.h"

class HotWordClient {
 public:
  // Takes the documents folder, the client kind and the credentials file from `config`.
  explicit HotWordClient(const RouteConfig &config);

  // "host:port" of the engine's server, or the public vocabulary host (client kind 3).
  void SetHost(const std::string &host) { host_ = host; }
  const std::string &host() const { return host_; }

  // Reads the word file into the body and prints the list. False, with the reason
  // printed, when the file cannot be used; the body then stays as it was (empty before
  // the first load).
  bool LoadHotWords();

  // Makes a new transfer handle for the private-server address; prints "url <address> \n".
  void Setup();

  // Loads the words, then uploads them: client kind 3 to the cloud (answers the POST's
  // code), otherwise DELETE then POST on the private server (answers 0). Answers
  // kVocabRequestNotSent, with the reason printed, when nothing was sent: no host, or no
  // list ever loaded.
  int Update();

  // Deletes the vocabulary where the uploads go (the service's shut-down): a signed DELETE
  // on the cloud for client kind 3, a DELETE on the private server otherwise. Prints
  // "delete hotword code <code>, HTTP <status> \n" and answers libcurl's code; with no
  // host sends nothing, prints why and answers kVocabRequestNotSent.
  int DeleteVocabulary();

  const std::string &body() const { return body_; }
  int word_count() const { return word_count_; }

  // Where the signed requests take their date from (tests); null is the system clock.
  void SetClock(VocabClock clock) { clock_ = clock; }

 private:
  // "http://" + host + "/custom/vocabs/" + vocabulary id
  std::string PrivateServerAddress() const;
  // Runs the transfer of the handle Setup made and releases the handle; *http_status gets
  // the reply's status (0 when none came).
  int PerformAndRelease(long *http_status);
  int UploadToPrivateServer();
  int UploadToCloud();
  // False, with the reason printed, when a credential is missing.
  bool CloudCredentials(std::string *key_id, std::string *key_secret) const;

  RouteConfig config_;
  std::string word_file_;
  VocabClock clock_ = nullptr;

  CurlHandle handle_;  // the handle of the last Setup, until its transfer
  std::string host_;
  int global_weight_ = kHotWordGlobalWeight;
  int word_count_ = 0;
  std::string body_;
};

// The service's client, made at its first use from the process-wide settings.
HotWordClient &TheHotWordClient();

// Makes the client the service's hot-word part (ServiceParts.h), so start-up uploads the
// words with engine 4, command "01" uploads them again and command "00" deletes them.
void InstallHotWordClient();
