/*
 * Keeps the installed hot-word client and speaker-id reader body in function-local statics; the
 * setters replace them and the getters hand out what is installed.
 */
#include "service/CommonSrc/ServiceParts.h"

namespace ASR {
namespace {

std::unique_ptr<HotWordService> &InstalledHotWords() {
  static std::unique_ptr<HotWordService> service;
  return service;
}

std::function<void()> &InstalledSpeakerIdReader() {
  static std::function<void()> body;
  return body;
}

}  // namespace

void SetHotWordService(std::unique_ptr<HotWordService> service) {
  InstalledHotWords() = std::move(service);
}

HotWordService *TheHotWordService() {
  return InstalledHotWords().get();
}

void SetSpeakerIdReader(std::function<void()> body) {
  InstalledSpeakerIdReader() = std::move(body);
}

const std::function<void()> &SpeakerIdReader() {
  return InstalledSpeakerIdReader();
}

}  // namespace ASR
