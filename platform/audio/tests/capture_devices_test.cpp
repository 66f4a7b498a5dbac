/*
 * Checks how capture devices are listed and opened. ParseAudioDeviceList must turn a
 * semicolon-separated text of NAME=file:PATH and NAME=alsa:PCM entries, with optional speed and
 * eof options, into CaptureDeviceSpec values. When any entry is malformed it must refuse the whole
 * list and quote that entry. ListCaptureDevices is compared with the kernel's count of capture
 * devices when kAudioDevicesVariable is unset, and must give nothing when the variable is set but
 * empty. OpenCaptureDevice must refuse bad indexes, formats and lists without putting anything on
 * the queue.
 */
#include "platform/audio/capture_devices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/audio/capture_queue.h"
#include "platform/audio/tests/capture_test_util.h"

namespace platform {
namespace {

using Kind = CaptureDeviceSpec::Kind;

// One accepted list and the devices it must yield, compared field by field; entries that give no
// option come out with speed 1 and FileDeviceEnd::kSilence.
struct GoodList {
  std::string text;
  std::vector<CaptureDeviceSpec> expected;
};

TEST(ParseAudioDeviceList, ReadsEveryFormOfEntry) {
  // Spaces around names, paths and options are trimmed but kept inside them ("Desk mic", "a
  // b.wav"). Empty entries between semicolons are skipped. Commas inside an ALSA PCM
  // ("CARD=PCH,DEV=0") stay part of the target instead of starting options.
  const std::vector<GoodList> cases = {
      {"", {}},
      {" ; ;", {}},
      {"Mic=file:/a.wav", {{"Mic", Kind::kFile, "/a.wav", 1, FileDeviceEnd::kSilence}}},
      {" Desk mic = file: a b.wav , speed=0 , eof=close ;",
       {{"Desk mic", Kind::kFile, "a b.wav", 0, FileDeviceEnd::kClose}}},
      {"A=file:x.wav,eof=stop,speed=2.5;B=alsa:plughw:CARD=PCH,DEV=0",
       {{"A", Kind::kFile, "x.wav", 2.5, FileDeviceEnd::kStop},
        {"B", Kind::kAlsa, "plughw:CARD=PCH,DEV=0", 1, FileDeviceEnd::kSilence}}},
      {"L=file:l.wav,eof=loop;S=file:s.wav,eof=silence",
       {{"L", Kind::kFile, "l.wav", 1, FileDeviceEnd::kLoop},
        {"S", Kind::kFile, "s.wav", 1, FileDeviceEnd::kSilence}}},
      {"会议室麦克风=alsa:default",
       {{"会议室麦克风", Kind::kAlsa, "default", 1, FileDeviceEnd::kSilence}}},
      // names are cut to 31 characters, never inside a character
      {std::string(40, 'n') + "=alsa:x",
       {{std::string(31, 'n'), Kind::kAlsa, "x", 1, FileDeviceEnd::kSilence}}},
      {"麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风=alsa:x",
       {{"麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦克风麦", Kind::kAlsa, "x", 1,
         FileDeviceEnd::kSilence}}},
  };
  for (const GoodList &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CaptureDeviceSpec> devices;
    std::string error;
    ASSERT_TRUE(ParseAudioDeviceList(c.text, &devices, &error)) << error;
    // Checked with ASSERT so the loop below never indexes past the end of the shorter vector.
    ASSERT_EQ(devices.size(), c.expected.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i].name, c.expected[i].name);
      EXPECT_EQ(devices[i].kind, c.expected[i].kind);
      EXPECT_EQ(devices[i].target, c.expected[i].target);
      // Exact comparison holds because 0, 1 and 2.5 are exact in binary floating point.
      EXPECT_EQ(devices[i].speed, c.expected[i].speed);
      EXPECT_EQ(devices[i].end, c.expected[i].end);
    }
  }
}

TEST(ParseAudioDeviceList, RefusesTheWholeListNamingTheMalformedEntry) {
  // A path of spaces counts as no path. "1e999" lies outside the double range and "nan" is not a
  // number, so both are refused like "-1" and text. A trailing comma leaves an empty option,
  // reported as an unknown option. A repeated speed or eof is refused instead of the last one
  // winning.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Mic", "NAME=file:PATH"},
      {"=file:a.wav", "name is empty"},
      {"Mic=file:", "no file path"},
      {"Mic=file: ,eof=stop", "no file path"},
      {"Mic=wav:a.wav", "\"file:\" or \"alsa:\""},
      {"Mic=alsa:", "no ALSA PCM"},
      {"Mic=file:a.wav,speed=-1", "speed must be"},
      {"Mic=file:a.wav,speed=fast", "speed must be"},
      {"Mic=file:a.wav,speed=", "speed must be"},
      {"Mic=file:a.wav,speed=1e999", "speed must be"},
      {"Mic=file:a.wav,speed=nan", "speed must be"},
      {"Mic=file:a.wav,speed=1,speed=2", "speed given twice"},
      {"Mic=file:a.wav,eof=end", "eof must be"},
      {"Mic=file:a.wav,eof=stop,eof=loop", "eof given twice"},
      {"Mic=file:a.wav,rate=8000", "unknown option \"rate=8000\""},
      {"Mic=file:a.wav,", "unknown option \"\""},
      {"\xff\xfe=alsa:x", "not printable UTF-8"},
      {"M\x01ic=alsa:x", "not printable UTF-8"},
      {"Mic=alsa:x\x02y", "control character"},
  };
  for (const auto &[entry, reason] : cases) {
    SCOPED_TRACE(entry);
    std::vector<CaptureDeviceSpec> devices;
    std::string error;
    // a good entry before the bad one: the list is refused as a whole
    EXPECT_FALSE(ParseAudioDeviceList("Good=alsa:x;" + entry + ";Other=alsa:y", &devices, &error));
    EXPECT_TRUE(devices.empty());
    // The error must contain the variable's name and the entry exactly as written, and separately
    // the specific reason.
    EXPECT_NE(error.find("SONIVEX_AUDIO_DEVICES: entry \"" + entry + "\""), std::string::npos)
        << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

// CutUtf8 counts characters, not bytes: three Chinese characters keep nine bytes, and the
// four-byte emoji counts as one, so a limit of 2 keeps "a" and the whole emoji. MakeValidUtf8 puts
// one '?' for each byte that is not part of a valid character.
TEST(Utf8Text, CutsAndRepairsWithoutSplittingCharacters) {
  EXPECT_EQ(CutUtf8("abc", 2), "ab");
  EXPECT_EQ(CutUtf8("语音识别", 3), "语音识");
  EXPECT_EQ(CutUtf8("a😀b", 2), "a😀");
  EXPECT_EQ(CutUtf8("ab", 31), "ab");
  EXPECT_EQ(MakeValidUtf8("Mic \xe9t\xc3\xa9"), "Mic ?té");
  EXPECT_EQ(MakeValidUtf8("\xed\xa0\x80"), "???");  // a surrogate is not a character
  EXPECT_EQ(MakeValidUtf8("\xe8\xaf"), "??");       // cut short
}

// Capture devices of the sound cards as the kernel lists them.
size_t KernelCaptureDevices() {
  // A line of /proc/asound/pcm containing ": capture " counts as one device. An unreadable file
  // yields 0, which ListCaptureDevices must then match.
  std::ifstream pcm("/proc/asound/pcm");
  size_t count = 0;
  for (std::string line; std::getline(pcm, line);) {
    if (line.find(": capture ") != std::string::npos) ++count;
  }
  return count;
}

TEST(ListCaptureDevices, WithoutTheVariableListsTheSoundCardsCaptureDevices) {
  // nullopt removes the variable for this test so the list comes from the sound cards. ScopedEnv
  // restores the old value afterwards.
  capture_test::ScopedEnv unset(kAudioDevicesVariable, std::nullopt);
  CaptureDeviceList list = ListCaptureDevices();
  EXPECT_EQ(list.error, "");
  EXPECT_EQ(list.devices.size(), KernelCaptureDevices());
  for (const CaptureDeviceSpec &device : list.devices) {
    EXPECT_EQ(device.kind, Kind::kAlsa);
    // rfind at position 0 tests that the target begins with "plughw:".
    EXPECT_EQ(device.target.rfind("plughw:", 0), 0u) << device.target;
    // Names are cut to 31 characters, and a UTF-8 character has at most 4 bytes, hence the byte
    // bound of 31 * 4.
    EXPECT_LE(device.name.size(), 31u * 4);
  }
}

TEST(ListCaptureDevices, SetButEmptyMeansNoDevice) {
  // Set but empty is not the same as unset: no device and no error, with no fallback to the sound
  // cards.
  capture_test::ScopedEnv empty(kAudioDevicesVariable, "");
  CaptureDeviceList list = ListCaptureDevices();
  EXPECT_TRUE(list.devices.empty());
  EXPECT_EQ(list.error, "");
}

TEST(OpenCaptureDevice, RefusesUnknownIndexesMalformedListsAndFormats) {
  capture_test::TempDir dir;
  // 3200 zero bytes of the default 16 kHz mono 16-bit header: 1600 samples, 0.1 s.
  capture_test::WriteFile(dir / "mono.wav", capture_test::WavBytes({}, std::string(3200, '\0')));
  CaptureQueue queue;
  std::string error;
  {
    capture_test::ScopedEnv env(kAudioDevicesVariable, "Mic=file:" + (dir / "mono.wav"));
    // Index 1 of a one-entry list is past the end, and the message gives the count.
    EXPECT_EQ(OpenCaptureDevice(1, {}, &queue, &error), nullptr);
    EXPECT_EQ(error, "no audio capture device 1 (there are 1)");
    for (CaptureFormat format :
         {CaptureFormat{16000, 1, 8}, CaptureFormat{16000, 3, 16}, CaptureFormat{16000, 0, 16}}) {
      EXPECT_EQ(OpenCaptureDevice(0, format, &queue, &error), nullptr);
      EXPECT_NE(error.find("audio device \"Mic\": cannot record"), std::string::npos) << error;
    }
    // The rate alone is wrong here, and the message names the only rate and width accepted.
    EXPECT_EQ(OpenCaptureDevice(0, {8000, 1, 16}, &queue, &error), nullptr);
    EXPECT_NE(error.find("16000 Hz 16-bit audio only"), std::string::npos) << error;
  }
  {
    // An unknown eof value makes the whole list malformed, so even index 0 fails and the error
    // quotes the entry.
    capture_test::ScopedEnv env(kAudioDevicesVariable, "Mic=file:x.wav,eof=never");
    EXPECT_EQ(OpenCaptureDevice(0, {}, &queue, &error), nullptr);
    EXPECT_NE(error.find("entry \"Mic=file:x.wav,eof=never\""), std::string::npos) << error;
  }
  EXPECT_EQ(queue.Pending(), 0u);  // nothing was opened, so nothing was announced
}

}  // namespace
}  // namespace platform
