// Recordings checked by a real MP3 decoder (mpg123): a stereo device with a different
// tune on each side is captured, split and recorded through ASRProcess, and each side's
// file must decode to that side's audio, whole to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "service/CommonSrc/ASRProcess.h"
#include "service/CommonSrc/tests/pipeline_test_util.h"

extern char **environ;

namespace ASR {
namespace {

using capture_test::ScopedEnv;
using namespace pipeline_test;

constexpr int kFrames = 10 * 16000;  // ten seconds
// What the engines take of it: whole 8192-byte chunks of one channel.
constexpr int kRecorded = kFrames * 2 / 8192 * 8192 / 2;
constexpr int kMp3Frame = 576;  // samples per MPEG 2 layer III frame

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program (no shell) with its standard output and error going to files; answers its
// exit status and what it wrote to standard error.
int Run(const std::vector<std::string> &args, const std::string &errorFile, std::string *errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *errors = ReadFile(errorFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tune of 125 ms notes: each channel has its own notes, so a delay shows as one clear
// peak of correlation and the two channels do not resemble each other.
std::vector<int16_t> Tune(double lowest, double step, uint32_t seed) {
  std::vector<int16_t> out(kFrames);
  double frequency = lowest, phase = 0;
  for (int i = 0; i < kFrames; ++i) {
    if (i % 2000 == 0) {
      seed = seed * 1103515245u + 12345u;
      frequency = lowest + step * ((seed >> 16) % 8);
    }
    phase += 2 * M_PI * frequency / 16000;
    out[i] = static_cast<int16_t>(8000 * std::sin(phase));
  }
  return out;
}

double Correlation(const std::vector<int16_t> &a, size_t aFrom, const std::vector<int16_t> &b,
                   size_t bFrom, size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = a[aFrom + i], y = b[bFrom + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Decoded {
  std::string info;  // mpg123's stream line
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> left, right;
};

// Decodes with mpg123 into a WAV file and reads it back.
Decoded Decode(const std::string &mp3, const std::string &scratch) {
  Decoded d;
  std::string errors;
  EXPECT_EQ(Run({"mpg123", "-t", mp3}, scratch + ".err", &errors), 0) << errors;
  std::smatch match;
  if (std::regex_search(errors, match, std::regex("MPEG [0-9.]+ L [I]+ [^\n]*")))
    d.info = match.str();
  const std::string wav = scratch + ".wav";
  EXPECT_EQ(Run({"mpg123", "-q", "-w", wav, mp3}, scratch + ".err", &errors), 0) << errors;
  const std::string bytes = ReadFile(wav);
  if (bytes.size() < 44) return d;
  const std::vector<int16_t> header = Samples(bytes.substr(0, 44));
  d.channels = header[11];
  d.rate = static_cast<uint16_t>(header[12]) | static_cast<uint16_t>(header[13]) << 16;
  const std::vector<int16_t> samples = Samples(bytes.substr(44));
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    d.left.push_back(samples[i]);
    d.right.push_back(samples[i + 1]);
  }
  return d;
}

class Mp3RecordingTest : public PipelineTest {
 protected:
  // Runs the stereo device through to the end of its file and closes it.
  void Record() {
    UseTestEngines({});
    ASRProcess device;
    ASSERT_EQ(device.Init(4, 0, "L$R", "127.0.0.1", 12000, nullptr), 1);
    for (size_t e = 0; e < 2; ++e) {
      ASSERT_TRUE(WaitFor([&] { return made_->At(e)->Chunks() == kRecorded * 2 / 8192; }));
    }
    ASSERT_EQ(device.Close(), 1);
  }
  std::vector<std::string> Recordings() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(audioFolder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Mp3RecordingTest, EachSideIsRecordedWholeAsJointStereoMp3AndRestartsAppend) {
  const std::vector<int16_t> left = Tune(300, 70, 1), right = Tune(1100, 110, 2);
  std::vector<int16_t> stereo;
  for (int i = 0; i < kFrames; ++i) {
    stereo.push_back(left[i]);
    stereo.push_back(right[i]);
  }
  ScopedEnv devices(platform::kAudioDevicesVariable,
                    "Mic=file:" + WriteWav("tune.wav", 2, stereo) + ",speed=0,eof=stop");
  Record();

  const std::vector<std::string> names = Recordings();
  ASSERT_EQ(names.size(), 2u);
  const std::string stamp = names[0].substr(0, 19);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}(-\d\d){5})"))) << stamp;
  EXPECT_EQ(names, (std::vector<std::string>{stamp + "-L.mp3", stamp + "-R.mp3"}));

  struct Side {
    std::string file;
    const std::vector<int16_t> &input, &other;
  };
  std::vector<std::string> firstRun;
  size_t decodedLength = 0;
  for (const Side &side : {Side{names[0], left, right}, Side{names[1], right, left}}) {
    SCOPED_TRACE(side.file);
    firstRun.push_back(ReadFile(audioFolder_ + side.file));
    const Decoded d = Decode(audioFolder_ + side.file, dir_ / "decoded");
    EXPECT_EQ(d.info, "MPEG 2.0 L III cbr64 16000 j-s");
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 16000);
    ASSERT_GT(d.left.size(), static_cast<size_t>(kRecorded));
    EXPECT_TRUE(d.left == d.right) << "both channels carry the one side";

    // The encoder and decoder delay the audio by a fixed number of samples.
    size_t delay = 0;
    double best = -1;
    for (size_t lag = 0; lag < 3000; ++lag) {
      const double c = Correlation(d.left, lag + 16000, side.input, 16000, 16000);
      if (c > best) best = c, delay = lag;
    }
    const size_t whole = std::min<size_t>(kRecorded, d.left.size() - delay);
    EXPECT_GT(Correlation(d.left, delay, side.input, 0, whole), 0.9) << "delay " << delay;
    EXPECT_LT(std::abs(Correlation(d.left, delay, side.other, 0, whole)), 0.2);
    // Everything recorded comes out, the encoder's last frames too.
    EXPECT_LE(std::abs(static_cast<long>(d.left.size() - delay) - kRecorded), kMp3Frame)
        << d.left.size() << " samples decoded with a delay of " << delay;
    decodedLength = d.left.size();
  }

  // Restarted later in the same run, the device records on at the end of the same files.
  Record();
  ASSERT_EQ(Recordings(), names);
  for (size_t s = 0; s < 2; ++s) {
    const std::string now = ReadFile(audioFolder_ + names[s]);
    EXPECT_EQ(now.size(), 2 * firstRun[s].size());
    EXPECT_TRUE(now.compare(0, firstRun[s].size(), firstRun[s]) == 0);
    const Decoded d = Decode(audioFolder_ + names[s], dir_ / "again");
    EXPECT_EQ(d.left.size(), 2 * decodedLength) << names[s];
  }
}

}  // namespace
}  // namespace ASR
