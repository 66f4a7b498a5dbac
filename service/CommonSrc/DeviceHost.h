// What the service needs from its microphones: how many the system lists and their names,
// opening one as a device with its engines (one for a mono device, a left and a right one
// for a stereo device) that deliver results through a callback, and closing it again.
// CaptureDeviceHost opens the system's capture devices with their engines; tests and
// demos without microphones use TestDeviceHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "service/CommonSrc/EngineCallback.h"

namespace ASR {

class DeviceHost {
 public:
  virtual ~DeviceHost() = default;

  // Number of capture devices the system lists.
  virtual int DeviceCount() = 0;
  // Name of device `index` (0-based), UTF-8, at most 31 characters: the name of its
  // section in routeConfig.ini and (in code page 936) what command "03" matches.
  virtual std::string DeviceName(int index) = 0;

  // Opens device `index` and starts its engines. asrType is the engine kind + 1 for a mono
  // device, + 2 for a stereo one; roles is "ROLE" or "LEFT$RIGHT" (UTF-8, split at the
  // last '$'); host and port name the engine's server. Results arrive through callback
  // on the host's own threads. Answers the device handle (the device object's address,
  // never 0), or 0 when the device could not be opened.
  virtual int64_t OpenDevice(int asrType, int index, const std::string &roles,
                             const std::string &host, int port, ASRResultCallback callback) = 0;

  // Closes a device from OpenDevice: its engines stop (no callback runs after this
  // returns, except one already running on the calling thread) and the object is
  // destroyed. May be called from within a callback of that device, on the device's own
  // thread; it must not wait for the calling thread then.
  virtual void CloseDevice(int64_t handle) = 0;

  // Gives a device from OpenDevice the current speaker id: its first engine (the mono one,
  // or the left one of a stereo device) reports it with every result from then on, until
  // another id is set; a device starts with id 0. Answers 1, or -1 when the device does
  // not take it (not open, or a host whose engines hold no ids). Called by the serial
  // speaker-id reader while device starts and stops are held off, so the device stays
  // open meanwhile; never under the device-map lock.
  virtual int SetSpeakerId(int64_t /*handle*/, uint16_t /*speakerId*/) { return -1; }

  // Waits until the engines of a device from OpenDevice have recognised and recorded the
  // audio they have been given so far, or until `deadline`; the device goes on capturing.
  // Used before the devices close at an end of the service, so that nothing already
  // captured is lost. Called while device starts and stops are held off. A host whose
  // engines keep no audio returns at once.
  virtual void FinishPendingAudio(int64_t /*handle*/,
                                  std::chrono::steady_clock::time_point /*deadline*/) {}
};

// The process-wide host, installed once at start-up before any other thread runs.
void SetDeviceHost(std::unique_ptr<DeviceHost> host);
DeviceHost &TheDeviceHost();

// The host the program uses: TestDeviceHost when SONIVEX_TEST_DEVICES is set, else the
// system's capture devices (or the file devices SONIVEX_AUDIO_DEVICES lists). With
// SONIVEX_TEST_ENGINE=N their engines are test engines that recognise nothing and send a
// result every N chunks (never for 0), so the pipeline runs without a recogniser.
std::unique_ptr<DeviceHost> CreateDeviceHost();

}  // namespace ASR
