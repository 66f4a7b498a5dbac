// The file device: plays a 16 kHz 16-bit WAV file as a capture source, period by period,
// paced at a multiple of real time. A stereo file read as mono gives the mean of its two
// channels; a mono file read as stereo gives the same sample on both.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/capture_device.h"
#include "platform/audio/capture_devices.h"

namespace platform {

// Opens `spec.target`; null with a message naming the file when it is not a WAV file that a
// file device plays, or when `format` is not 16 kHz 16-bit.
std::unique_ptr<CaptureSource> OpenFileSource(const CaptureDeviceSpec &spec,
                                              const CaptureFormat &format, std::string *error);

}  // namespace platform
