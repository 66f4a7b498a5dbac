// The ALSA back end: the sound cards' capture devices, and an ALSA PCM as a capture source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "platform/audio/capture_devices.h"

namespace platform {

// One entry per capture device of every sound card, in card and device order, named
// "<card>: <device>" and opened through the "plughw" PCM, which converts rate and channels.
// Empty (with a message in `error` only when ALSA itself fails) on a machine without cards.
std::vector<CaptureDeviceSpec> ListAlsaCaptureDevices(std::string *error);

// Opens `pcm` for capture in `format` (16-bit), reading whole periods of about 100 ms. A read
// that fails with ENODEV, or any error that snd_pcm_recover cannot mend, ends the source
// (the device then reports "closed"); an overrun is recovered and recording goes on.
std::unique_ptr<CaptureSource> OpenAlsaSource(const std::string &pcm, const CaptureFormat &format,
                                              std::string *error);

}  // namespace platform
