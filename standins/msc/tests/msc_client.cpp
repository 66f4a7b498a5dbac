/*
 * Test-side helpers that load the built library at run time and bind its six calls, synthesise
 * sine or silent PCM and the header the library checks, and replay audio as a service would.
 * RunLikeService opens a session at the first chunk after each end point, sends the header and
 * then the chunks, and fetches once whenever a write reports a ready result. On an end point, or
 * at the end of the audio, it finishes the session: a last write, fetches until complete, then
 * session end. The first failing call stops the run and is recorded.
 */
#include "msc_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/text/text_codec.h"

namespace morvik::standin::msc::test {
namespace {

constexpr const char *kLibraryPath = MORVIK_BINARY_DIR "/standins/msc/libmsc.so";

// A missing symbol records a test failure and leaves the pointer null.
template <typename Fn>
void Bind(void *handle, const char *name, Fn *fn) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*fn) ADD_FAILURE() << "libmsc.so lacks " << name;
}

// Stores little-endian, as the header check reads it.
void PutU16(std::string &s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string &s, size_t at, uint32_t v) {
  PutU16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

MscLibrary::MscLibrary() {
  // RTLD_NOW resolves all symbols at load, so unresolved dependencies fail here; RTLD_LOCAL keeps
  // the library's symbols out of the global scope. On failure every call pointer stays null.
  handle_ = dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    ADD_FAILURE() << "dlopen " << kLibraryPath << ": " << dlerror();
    return;
  }
  Bind(handle_, "MSPLogin", &login);
  Bind(handle_, "QISRSessionBegin", &begin);
  Bind(handle_, "QISRAudioWrite", &write);
  Bind(handle_, "QISRGetResult", &get_result);
  Bind(handle_, "QISRSessionEnd", &end);
  Bind(handle_, "MSPLogout", &logout);
}

MscLibrary::~MscLibrary() {
  if (handle_) dlclose(handle_);
}

std::string Pcm(std::initializer_list<Stretch> stretches) {
  std::string pcm;
  for (const Stretch &s : stretches) {
    // 16 samples per millisecond at 16 kHz: a 250 ms stretch gives 4000 samples, 8000 bytes.
    int samples = s.ms * 16;
    for (int n = 0; n < samples; ++n) {
      // 500 Hz at 16 kHz gives 32 samples per period; amplitude 0 gives all-zero samples.
      double v = s.amplitude * std::sin(2 * M_PI * 500.0 * n / 16000.0);
      auto sample = static_cast<int16_t>(std::lround(v));
      pcm.push_back(static_cast<char>(sample & 0xFF));
      pcm.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
  }
  return pcm;
}

std::string WaveHeader() {
  // The size fields at offsets 4 and 40 stay zero.
  std::string h(44, '\0');
  h.replace(0, 4, "RIFF");
  h.replace(8, 4, "WAVE");
  h.replace(12, 4, "fmt ");
  PutU32(h, 16, 16);
  PutU16(h, 20, 1);
  PutU16(h, 22, 1);
  PutU32(h, 24, 16000);
  PutU32(h, 28, 32000);
  PutU16(h, 32, 2);
  PutU16(h, 34, 16);
  h.replace(36, 4, "data");
  return h;
}

ServiceRun RunLikeService(MscLibrary &msc, const std::string &pcm, size_t chunk) {
  ServiceRun run;
  const char *session = nullptr;
  int ep = -1, rs = -1, error = 0;
  // Records only the first failure and answers whether this call returned 0.
  auto check = [&](int code, const char *what) {
    if (code != 0 && run.ok) {
      run.ok = false;
      run.failure = std::string(what) + " answered " + std::to_string(code);
    }
    return code == 0;
  };
  auto collect = [&](const char *text) {
    if (text) run.texts.emplace_back(text);
  };
  auto finish = [&] {
    check(msc.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep, &rs), "last write");
    // Relies on rs from the last write: if that write already reported 5, no fetch is made. A
    // timeout error breaks the loop through check.
    while (rs != MSC_RESULT_COMPLETE) {
      const char *text = msc.get_result(session, &rs, 0, &error);
      if (!check(error, "collecting fetch")) break;
      collect(text);
    }
    check(msc.end(session, ""), "session end");
    session = nullptr;
  };
  for (size_t at = 0; at < pcm.size() && run.ok; at += chunk) {
    if (!session) {
      session = msc.begin(nullptr, kParams, &error);
      if (!check(error, "session begin")) break;
      ++run.sessions;
      std::string header = WaveHeader();
      // The header goes in a write of its own with status 2, so a switch on the "header" kind
      // matches exactly this write.
      if (!check(msc.write(session, header.data(), 44, MSC_AUDIO_MORE, &ep, &rs), "header")) {
        break;
      }
    }
    // The last chunk may be short: 10000 bytes in chunks of 8192 go as 8192 and then 1808.
    size_t n = std::min(chunk, pcm.size() - at);
    if (!check(
            msc.write(session, pcm.data() + at, static_cast<unsigned>(n), MSC_AUDIO_MORE, &ep, &rs),
            "write")) {
      break;
    }
    // One fetch per write, even when more pieces are queued; finish collects the rest.
    if (rs == MSC_RESULT_READY) {
      const char *text = msc.get_result(session, &rs, 0, &error);
      if (!check(error, "fetch")) break;
      collect(text);
    }
    // finish clears session, so the next chunk begins a new session. The chunk that reached the
    // end point has already gone to the old one.
    if (ep == MSC_ENDPOINT_FINISHED) {
      ++run.endpoints;
      finish();
    }
  }
  // Audio that ends without an end point still gets the last write, the collecting fetches and the
  // session end.
  if (session) finish();
  return run;
}

std::string FromCp936(const std::string &gbk) {
  return platform::Cp936ToUtf8(gbk);
}

void ClearSwitches() {
  for (const char *name :
       {"MSC_STANDIN_FAIL", "MSC_STANDIN_CONTROL", "MSC_STANDIN_APPID", "MSC_STANDIN_PIECES",
        "MSC_STANDIN_END_SILENCE_MS", "MSC_STANDIN_SPEECH_LEVEL"}) {
    // Each test can start with no switches and every setting at its default.
    unsetenv(name);
  }
}

}  // namespace morvik::standin::msc::test
