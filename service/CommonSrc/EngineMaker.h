// Creates the engine of a device type (m_nASRType): 1 and 2 the iFlytek engine, 3 and 4 the
// client-library engine, 5 and 6 the cloud real-time engine. A process may install its own
// maker (tests and demos use TestEngine).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/CommonSrc/ASRXX.h"

namespace ASR {

// host and port name the engine's server. Null when the engine cannot be created.
using EngineMaker =
    std::function<std::unique_ptr<ASRXX>(int asrType, const std::string &host, int port)>;

// Installs a maker for every later device (an empty one restores the built-in engines).
// Only while no device is being opened.
void SetEngineMaker(EngineMaker maker);

std::unique_ptr<ASRXX> MakeEngine(int asrType, const std::string &host, int port);

}  // namespace ASR
