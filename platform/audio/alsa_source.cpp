/*
 * Implements the ALSA back end. ListAlsaCaptureDevices walks every card's control interface for
 * capture devices. OpenAlsaSource opens a PCM in non-blocking mode and configures it for
 * interleaved 16-bit frames in periods near 100 ms. The AlsaSource it returns owns the PCM and an
 * eventfd. Read loops on snd_pcm_readi and, when no frames are ready, blocks in poll over the
 * PCM's descriptors plus the eventfd. Interrupt links to a blocked Read only through the atomic
 * flag and that eventfd.
 */
#include "platform/audio/alsa_source.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Owns pcm_ and wake_fd_ and closes both in its destructor; period_ is the negotiated period, so
// one Read copies at most period_ frames into dst.
class AlsaSource : public CaptureSource {
 public:
  AlsaSource(snd_pcm_t *pcm, snd_pcm_uframes_t period, int wake_fd)
      : pcm_(pcm), period_(static_cast<uint32_t>(period)), wake_fd_(wake_fd) {}
  ~AlsaSource() override {
    snd_pcm_close(pcm_);
    close(wake_fd_);
  }

  uint32_t PeriodFrames() const override { return period_; }

  // The flag is set before the eventfd write, so a Read woken by poll already sees interrupted_;
  // nothing reads the eventfd, so it stays readable and later waits end at once.
  void Interrupt() override {
    interrupted_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
  }

  Result Read(uint8_t *dst) override {
    // Once interrupted, the loop is skipped and Read returns kFrames with 0 frames, as
    // CaptureSource asks of an interrupted read.
    while (!interrupted_) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_, dst, period_);
      if (n > 0) return {Status::kFrames, static_cast<uint32_t>(n)};
      // Zero frames or EAGAIN mean the non-blocking PCM has nothing yet, so it waits and then
      // tries the read again.
      if (n == 0 || n == -EAGAIN) {
        WaitForFrames();
        continue;
      }
      // An unplugged card answers ENODEV; other errors get one attempt at recovery
      // (an overrun re-prepares the stream, which the next read starts again).
      if (n == -ENODEV || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
        return {Status::kEnd, 0};
      }
    }
    return {Status::kFrames, 0};
  }

 private:
  // Waits until the PCM has frames to read (or an error to report) or Interrupt is called.
  // Plugins may keep a descriptor ready that they only clear in the revents call, so every
  // wake-up goes through it.
  void WaitForFrames() {
    // A negative count is treated as none; then only the eventfd is polled, so the wait ends only
    // on Interrupt or a poll error.
    int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count < 0) count = 0;
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    if (count > 0) count = snd_pcm_poll_descriptors(pcm_, fds.data(), count);
    if (count < 0) count = 0;
    // The eventfd always sits after the PCM descriptors, at index count, so only the first count
    // entries are passed to snd_pcm_poll_descriptors_revents.
    fds[count] = {wake_fd_, POLLIN, 0};
    while (!interrupted_) {
      // EINTR falls through to the checks below; any other poll error returns to Read, which tries
      // the read again.
      if (poll(fds.data(), static_cast<nfds_t>(count) + 1, -1) < 0 && errno != EINTR) return;
      if (count == 0) return;
      unsigned short revents = 0;
      // POLLIN means frames are ready, and POLLERR or POLLNVAL mean an error the next read will
      // report; any other wake-up, such as a plugin's internal descriptor, loops back to poll.
      if (snd_pcm_poll_descriptors_revents(pcm_, fds.data(), count, &revents) < 0 ||
          (revents & (POLLIN | POLLERR | POLLNVAL)) != 0) {
        return;
      }
    }
  }

  snd_pcm_t *const pcm_;
  const uint32_t period_;
  const int wake_fd_;
  std::atomic<bool> interrupted_{false};
};

std::string AlsaError(const std::string &what, int err) {
  return what + ": " + snd_strerror(err);
}

}  // namespace

std::vector<CaptureDeviceSpec> ListAlsaCaptureDevices(std::string *error) {
  std::vector<CaptureDeviceSpec> devices;
  snd_ctl_card_info_t *card_info;
  snd_pcm_info_t *pcm_info;
  snd_ctl_card_info_alloca(&card_info);
  snd_pcm_info_alloca(&pcm_info);
  int card = -1;
  for (;;) {
    // snd_card_next steps card from -1 through each card index and sets it to -1 after the last;
    // an error stops the listing but keeps the devices already found.
    int err = snd_card_next(&card);
    if (err < 0) {
      *error = AlsaError("listing the sound cards", err);
      break;
    }
    if (card < 0) break;
    snd_ctl_t *ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    // A card whose control interface cannot be opened is skipped without a message.
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    if (snd_ctl_card_info(ctl, card_info) >= 0) {
      const std::string card_name = MakeValidUtf8(snd_ctl_card_info_get_name(card_info));
      int device = -1;
      while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
        snd_pcm_info_set_device(pcm_info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(pcm_info, 0);
        snd_pcm_info_set_stream(pcm_info, SND_PCM_STREAM_CAPTURE);
        if (snd_ctl_pcm_info(ctl, pcm_info) < 0) continue;  // no capture on this device
        CaptureDeviceSpec spec;
        spec.kind = CaptureDeviceSpec::Kind::kAlsa;
        spec.name = CutUtf8(card_name + ": " + MakeValidUtf8(snd_pcm_info_get_name(pcm_info)),
                            kCaptureDeviceNameChars);
        spec.target = "plughw:" + std::to_string(card) + "," + std::to_string(device);
        devices.push_back(std::move(spec));
      }
    }
    // The control handle is closed even when the card info query failed.
    snd_ctl_close(ctl);
  }
  return devices;
}

std::unique_ptr<CaptureSource> OpenAlsaSource(const std::string &pcm_name,
                                              const CaptureFormat &format, std::string *error) {
  snd_pcm_t *pcm = nullptr;
  // Opened non-blocking, so readi answers -EAGAIN instead of blocking, which lets WaitForFrames
  // poll alongside the eventfd.
  int err = snd_pcm_open(&pcm, pcm_name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) {
    *error = AlsaError("ALSA PCM \"" + pcm_name + "\" cannot be opened", err);
    return nullptr;
  }
  // fail records the message and closes the PCM, so every later step can return through it without
  // leaking the handle.
  const auto fail = [&](const std::string &what, int code) -> std::unique_ptr<CaptureSource> {
    *error = AlsaError("ALSA PCM \"" + pcm_name + "\": " + what, code);
    snd_pcm_close(pcm);
    return nullptr;
  };

  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return fail("no configuration", err);
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return fail("no interleaved access", err);
  }
  if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) {
    return fail("no 16-bit little-endian samples", err);
  }
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw, format.channels)) < 0) {
    return fail(std::to_string(format.channels) + " channel(s) not supported", err);
  }
  if ((err = snd_pcm_hw_params_set_rate(pcm, hw, format.sample_rate, 0)) < 0) {
    return fail(std::to_string(format.sample_rate) + " Hz not supported", err);
  }
  // Asks for a tenth of a second of frames: 16000 Hz requests 1600. A rate under 10 gives 0, which
  // is raised to 1. The driver may settle on a nearby size.
  snd_pcm_uframes_t period = format.sample_rate / 10;
  if (period == 0) period = 1;
  int dir = 0;
  if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0) {
    return fail("no period size near 100 ms", err);
  }
  // Asks for room for eight periods, for example 12800 frames for a 1600-frame period.
  snd_pcm_uframes_t buffer = period * 8;
  if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0) {
    return fail("no buffer size", err);
  }
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return fail("cannot be configured", err);
  // Reads back the period the hardware chose; it becomes period_ and the avail_min below.
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  if (period == 0) return fail("period of no frames", -EINVAL);

  snd_pcm_sw_params_t *sw;
  snd_pcm_sw_params_alloca(&sw);
  // With avail_min set to one period, poll reports the PCM ready only once a whole period can be
  // read.
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0) {
    return fail("software parameters refused", err);
  }
  if ((err = snd_pcm_prepare(pcm)) < 0) return fail("cannot be prepared", err);

  // The eventfd is non-blocking so Interrupt's write never blocks; if it cannot be created, fail
  // closes the PCM.
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("no wake-up descriptor", -errno);
  return std::make_unique<AlsaSource>(pcm, period, wake_fd);
}

}  // namespace platform
