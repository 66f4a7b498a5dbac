/*
 * Tests ReadWavLayout and CheckFileDeviceAudio on WAV files built in memory. Chunk, FormatBody,
 * Riff and Extensible assemble files chunk by chunk, so cases can reorder, pad, cut or extend
 * them. Read passes the bytes to ReadWavLayout through a memory stream. Accepted files must yield
 * the expected channels, data offset and data length, and must pass CheckFileDeviceAudio. Refused
 * files must fail with the exact message naming "in.wav".
 */
#include "platform/audio/wav_layout.h"

#include <gtest/gtest.h>

#include "platform/audio/tests/capture_test_util.h"

namespace platform {
namespace {

using namespace std::string_literals;
using capture_test::PutLe;
using capture_test::WavBytes;
using capture_test::WavHeader;

bool Read(const std::string &bytes, WavLayout *layout, std::string *error) {
  std::string copy = bytes;  // fmemopen of an empty buffer fails; keep one spare byte
  copy.push_back('\0');
  // The stream gets the true length, so the spare byte stays unseen. Only empty input opens one
  // byte, which the check for fewer than 12 bytes refuses as not RIFF/WAVE.
  std::FILE *file = fmemopen(copy.data(), bytes.size() == 0 ? 1 : bytes.size(), "rb");
  // A failed fmemopen returns false without setting the error.
  if (file == nullptr) return false;
  bool ok = ReadWavLayout(file, "in.wav", layout, error);
  std::fclose(file);
  return ok;
}

// Four-byte id, the body's length, the body, and one zero pad byte when the length is odd. The
// stored length leaves the pad out.
std::string Chunk(const std::string &id, const std::string &body) {
  std::string out = id;
  PutLe(&out, static_cast<uint32_t>(body.size()), 4);
  out += body;
  if (body.size() % 2) out.push_back('\0');
  return out;
}

// The 16-byte format body. Byte rate and block alignment follow from the other fields: 16000 Hz
// stereo 16-bit gives 64000 and 4.
std::string FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string out;
  PutLe(&out, tag, 2);
  PutLe(&out, channels, 2);
  PutLe(&out, rate, 4);
  PutLe(&out, rate * channels * bits / 8, 4);
  PutLe(&out, channels * bits / 8, 2);
  PutLe(&out, bits, 2);
  return out;
}

std::string Riff(const std::string &chunks) {
  std::string out = "RIFF";
  // The RIFF length counts "WAVE" and the chunks, everything after the length field.
  PutLe(&out, static_cast<uint32_t>(4 + chunks.size()), 4);
  return out + "WAVE" + chunks;
}

// The 22 extra bytes of an extensible format chunk whose sub-format is `tag`.
std::string Extensible(uint16_t tag) {
  std::string out;
  // With this size field the extension is 24 bytes, making a format body of 16 + 24 = 40.
  // ReadWavLayout needs all 40 to read the sub-format.
  PutLe(&out, 22, 2);   // extra size
  PutLe(&out, 16, 2);   // valid bits
  PutLe(&out, 3, 4);    // channel mask
  PutLe(&out, tag, 2);  // sub-format GUID: tag, then the fixed tail
  out += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return out;
}

TEST(ReadWavLayout, FindsTheAudioBehindAnyChunks) {
  struct Case {
    const char *what;
    std::string bytes;
    uint16_t channels;
    uint64_t offset, data_bytes;
  };
  const std::string audio(400, 'a');
  // Offsets: LIST case 12 (RIFF header) + 12 (8-byte header, 3-byte body, 1 pad) + 24 (fmt) + 8
  // (data header) = 56. Extensible case 12 + 48 (8 + 40) + 8 = 68.
  const std::vector<Case> cases = {
      {"canonical mono", WavBytes({}, audio), 1, 44, 400},
      {"canonical stereo", WavBytes({1, 2}, audio), 2, 44, 400},
      {"odd-sized LIST chunk first, padded",
       Riff(Chunk("LIST", "abc") + Chunk("fmt ", FormatBody(1, 1, 16000, 16)) +
            Chunk("data", audio)),
       1, 12 + 12 + 24 + 8, 400},
      {"extensible PCM",
       Riff(Chunk("fmt ", FormatBody(0xFFFE, 2, 16000, 16) + Extensible(1)) + Chunk("data", audio)),
       2, 12 + 48 + 8, 400},
      {"data length past the end, as a streaming writer leaves it",
       [&] {
         std::string b = WavBytes({}, audio);
         // Bytes 40 to 43 hold the data length in the 44-byte canonical layout. 0xFFFFFFFF runs
         // past the end and is cut to the 400 bytes present.
         b[40] = b[41] = b[42] = b[43] = '\xff';
         return b;
       }(),
       1, 44, 400},
      {"half a stereo frame at the end is left out", WavBytes({1, 2}, audio + "xy"), 2, 44, 400},
      {"no samples", WavBytes({}, ""), 1, 44, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WavLayout layout;
    std::string error;
    ASSERT_TRUE(Read(c.bytes, &layout, &error)) << error;
    EXPECT_EQ(layout.format_tag, 1);
    EXPECT_EQ(layout.channels, c.channels);
    EXPECT_EQ(layout.sample_rate, 16000u);
    EXPECT_EQ(layout.bits_per_sample, 16);
    EXPECT_EQ(layout.data_offset, c.offset);
    EXPECT_EQ(layout.data_bytes, c.data_bytes);
    std::string why;
    // Every accepted case is 16 kHz 16-bit PCM with one or two channels, so it also suits a file
    // device.
    EXPECT_TRUE(CheckFileDeviceAudio(layout, "in.wav", &why)) << why;
  }
}

TEST(ReadWavLayout, RefusesBrokenFilesNamingThem) {
  const std::string audio(64, 'a');
  std::string long_list = Chunk("LIST", "abcd");
  long_list[4] = '\x40';  // claims 64 bytes, has 4
  // The cases cover an empty input, a wrong form type, a wrong RIFF id, data before fmt, a 14-byte
  // format body (16 needed), fmt without data, and neither chunk. The last is a LIST whose length
  // overruns the file, caught before the fmt after it is reached.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "in.wav: not a RIFF/WAVE file"},
      {"RIFF\x04\0\0\0WAVX"s, "in.wav: not a RIFF/WAVE file"},
      {"RIFX" + WavBytes({}, audio).substr(4), "in.wav: not a RIFF/WAVE file"},
      {Riff(Chunk("data", audio) + Chunk("fmt ", FormatBody(1, 1, 16000, 16))),
       "in.wav: the audio data comes before the format chunk"},
      {Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16).substr(0, 14)) + Chunk("data", audio)),
       "in.wav: the format chunk is cut short"},
      {Riff(Chunk("fmt ", FormatBody(1, 1, 16000, 16))), "in.wav: no audio data chunk"},
      {Riff(Chunk("junk", "xx")), "in.wav: no format chunk"},
      {Riff(long_list + Chunk("fmt ", FormatBody(1, 1, 16000, 16))),
       "in.wav: chunk \"LIST\" runs past the end of the file"},
  };
  for (const auto &[bytes, message] : cases) {
    SCOPED_TRACE(message);
    WavLayout layout;
    std::string error;
    EXPECT_FALSE(Read(bytes, &layout, &error));
    EXPECT_EQ(error, message);
  }
}

// Each file reads fine, and CheckFileDeviceAudio refuses it. Tag 6 with 8 bits reports the tag,
// because the tag is checked first. The extensible case reports tag 3, because ReadWavLayout
// replaces 0xFFFE with the sub-format's tag.
TEST(CheckFileDeviceAudio, TakesOnly16kHz16BitPcmMonoOrStereo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {WavBytes({1, 1, 44100, 16}, "ab"), "in.wav: 44100 Hz"},
      {WavBytes({1, 1, 16000, 8}, "ab"), "in.wav: 8 bits per sample"},
      {WavBytes({1, 3, 16000, 16}, "abcdef"), "in.wav: 3 channels"},
      {WavBytes({3, 1, 16000, 32}, "abcd"), "in.wav: not PCM audio (format tag 3)"},
      {WavBytes({6, 1, 16000, 8}, "ab"), "in.wav: not PCM audio (format tag 6)"},
      {Riff(Chunk("fmt ", FormatBody(0xFFFE, 1, 16000, 16) + Extensible(3)) + Chunk("data", "ab")),
       "in.wav: not PCM audio (format tag 3)"},
  };
  for (const auto &[bytes, message] : cases) {
    SCOPED_TRACE(message);
    WavLayout layout;
    std::string error;
    ASSERT_TRUE(Read(bytes, &layout, &error)) << error;
    EXPECT_FALSE(CheckFileDeviceAudio(layout, "in.wav", &error));
    // rfind at 0 means the error begins with the message. The find below requires the supported
    // format to be named as well.
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
    EXPECT_NE(error.find("16000 Hz 16-bit PCM, mono or stereo"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform
