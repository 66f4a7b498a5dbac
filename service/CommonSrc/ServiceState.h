// What the service settles during start-up and keeps for the life of the process: the
// kind of front end that started it, the audio folder of the recordings, the number of
// microphones it uses, the current engine and the client kind. Written by the main thread
// before any other service thread starts, read-only afterwards.
#pragma once

#include <string>

namespace ASR {

struct ServiceState {
  std::string startBy;
  std::string audioFolder;  // ends in '/'
  int deviceCount = 0;
  int currentEngine = 4;  // AsrEngineKind
  int clientKind = 1;     // ClientKind
};

ServiceState &State();

}  // namespace ASR
