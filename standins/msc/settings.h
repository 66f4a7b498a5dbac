// Settings a test or demo may change through the environment, read when they are needed:
//   MSC_STANDIN_APPID           the only app id a login accepts (8 digits; unset: any)
//   MSC_STANDIN_PIECES          pieces each utterance's result is handed out in (1 to 64; 1)
//   MSC_STANDIN_END_SILENCE_MS  silence after speech that ends an utterance (50 to 60000; 600)
//   MSC_STANDIN_SPEECH_LEVEL    RMS that a 10 ms frame needs to count as speech (1 to 32767; 500)
#pragma once

#include <optional>
#include <string>

#include "standins/msc/endpointer.h"

namespace morvik::standin::msc {

struct Settings {
  std::string appid;  // empty: any
  int pieces = 1;
  EndpointConfig endpoint;
};

// Nullopt with *why set when a variable holds a value out of its range.
std::optional<Settings> ReadSettings(std::string *why);

}  // namespace morvik::standin::msc
