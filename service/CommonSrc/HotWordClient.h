// The hot-word client: keeps the word list of the cloud real-time engine as one vocabulary
// on a vocabulary service.
//
// Client kinds other than 3 talk plain HTTP to the engine's own server:
//   DELETE and POST http://<host>/custom/vocabs/<vocabulary id>
// with a connect time-out of 5 s, a transfer time-out of 2 s, and the reply (headers and
// body) written to standard output. Client kind 3 goes to the public cloud vocabulary
// service with signed requests (CloudVocab.h). The vocabulary id is the one the last
// EnsureHotWordId settled on.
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

  // Reads the word file into the body and prints the list. A file that is missing,
  // unreadable or too large leaves the body as it was (empty before the first load).
  void LoadHotWords();

  // Makes a new transfer handle for the private-server address; prints "url <address> \n".
  void Setup();

  // Loads the words, then uploads them: client kind 3 to the cloud (answers the POST's
  // code), otherwise DELETE then POST on the private server (answers 0).
  int Update();

  // One DELETE on the private-server address, whatever the client kind (the service's
  // shut-down). Answers libcurl's code; nothing is printed about it.
  int DeleteVocabulary();

  const std::string &body() const { return body_; }
  int word_count() const { return word_count_; }

  // Where the signed requests take their date from (tests); null is the system clock.
  void SetClock(VocabClock clock) { clock_ = clock; }

 private:
  // "http://" + host + "/custom/vocabs/" + vocabulary id
  std::string PrivateServerAddress() const;
  // Runs the transfer of the handle Setup made and releases the handle.
  int PerformAndRelease();
  int UploadToPrivateServer();
  int UploadToCloud();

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
