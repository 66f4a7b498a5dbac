// Opening and closing the service's devices from the settings, and the result callback
// every engine reports through.
//
// Device starts and stops are serialised by one mutex (start-up, command "02", command
// "00" and a failed result write may otherwise overlap and lose devices or table entries);
// it is taken before the device-map lock, never inside it. The *Locked variants expect
// the caller to hold it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace ASR {

std::recursive_mutex &DeviceOperationsMutex();

// Pushes the hot words (cloud real-time engine), then opens every device whose channel
// type is 1 (mono) or 2 (stereo), filling llHandle and deviceMap. Without microphones it
// sends error line -5 and ends the process with exit code 0; a device that fails to open
// sends error line -3 and stops the opening of the devices after it.
void StartAllDevices();
void StartAllDevicesLocked();

// Closes and destroys every device in deviceMap (without holding the device-map lock while
// they close), then empties deviceMap, llHandle and the minimum volumes.
void CloseAllDevices();
void CloseAllDevicesLocked();

// How long the engines may take, all devices together, for the audio still in their
// rings when the devices close at "00", "02", a signal or a microphone that closed.
inline constexpr std::chrono::seconds kPendingAudioLimit{5};

// Lets every device's engines recognise and record the audio they have been given so far,
// waiting at most `limit` in all (DeviceHost::FinishPendingAudio).
void FinishPendingAudioLocked(std::chrono::steady_clock::duration limit);

// The result callback of every engine: builds the result line (speaker name from the
// speaker-name file or the device's role) under the device-map lock and writes it whole to
// the result pipe after releasing it. When the write fails the service closes its devices
// (on the main thread, see ServiceShutdown.h) and ends with exit code 0. Returns 1.
int OnEngineResult(int64_t deviceHandle, int channelCode, uint16_t speakerId, std::string soundPath,
                   const char *text, int textLen);

// Reads each device's minimum peak volume (writing the default 50 when missing) into the
// table, and prints them.
void LoadMinVolumes();
void PrintMinVolumes();

}  // namespace ASR
