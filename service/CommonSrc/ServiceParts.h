// Parts of the service that later pieces plug in: the hot-word client of the cloud
// real-time engine's vocabulary service, and the serial speaker-id reader. The service
// runs without them (no uploads, no speaker ids); each is installed once at start-up,
// before the threads that use it run.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ASR {

class HotWordService {
 public:
  virtual ~HotWordService() = default;
  // The vocabulary service to talk to: "host:port" of the engine, or the public host.
  virtual void SetHost(const std::string &host) = 0;
  // Loads the word file and uploads it (deleting the old vocabulary first).
  virtual int Update() = 0;
  // Deletes the vocabulary where the uploads go (the shut-down of "00"), prints how that
  // went, and answers the transfer's code; sends nothing when there is no host.
  virtual int DeleteVocabulary() = 0;
};

void SetHotWordService(std::unique_ptr<HotWordService> service);
// Null when no hot-word client is installed.
HotWordService *TheHotWordService();

// The body of the serial speaker-id reader thread (client kind 2); empty when none.
void SetSpeakerIdReader(std::function<void()> body);
const std::function<void()> &SpeakerIdReader();

}  // namespace ASR
