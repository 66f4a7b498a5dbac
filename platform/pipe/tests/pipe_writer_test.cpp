#include "platform/pipe/pipe_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

namespace {

using Result = platform::PipeWriter::Result;
using namespace std::chrono_literals;

class PipeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_TRUE(platform::SetNonBlocking(fds_[1]));
    capacity_ = fcntl(fds_[1], F_GETPIPE_SZ);
  }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  void Fill() {
    std::string block(static_cast<size_t>(capacity_), 'f');
    ASSERT_EQ(write(fds_[1], block.data(), block.size()), capacity_);
  }
  void Drain(size_t bytes) {
    std::string buf(bytes, '\0');
    ASSERT_EQ(read(fds_[0], buf.data(), bytes), static_cast<ssize_t>(bytes));
  }

  int fds_[2] = {-1, -1};
  int capacity_ = 0;
  platform::PipeWriter writer_;
};

// A write waiting on a full pipe that nobody reads gives up once another thread asks for
// it; later writes that find the pipe full give up at once, and the reader loses nothing
// of what went in before.
TEST_F(PipeWriterTest, StalledWriteGivesUpWhenAsked) {
  Fill();
  auto blocked =
      std::async(std::launch::async, [this] { return writer_.Write(fds_[1], "line\n", 5); });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);  // failure guard only
  writer_.GiveUpStalled(10ms);
  EXPECT_EQ(blocked.get(), Result::kGivenUp);
  EXPECT_EQ(writer_.Write(fds_[1], "next\n", 5), Result::kGivenUp);
  // Room again: what fits goes through.
  Drain(static_cast<size_t>(capacity_));
  EXPECT_EQ(writer_.Write(fds_[1], "room\n", 5), Result::kWritten);
  char buf[8] = {};
  EXPECT_EQ(read(fds_[0], buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "room\n");
}

// Giving up before the write starts works the same: the write never waits without limit.
TEST_F(PipeWriterTest, WriteAfterGivingUpBeganDoesNotWaitForEver) {
  writer_.GiveUpStalled(10ms);
  Fill();
  EXPECT_EQ(writer_.Write(fds_[1], "line\n", 5), Result::kGivenUp);
}

// A reader that keeps reading is no stalled reader: a write far larger than the pipe goes
// through whole after giving up has begun, and the pipe stays usable.
TEST_F(PipeWriterTest, ReaderThatKeepsReadingGetsEverything) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 97);
  writer_.GiveUpStalled(30s);
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(writer_.Write(fds_[1], data.data(), data.size()), Result::kWritten);
  close(fds_[1]);
  reader.join();
  fds_[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(got == data);
}

TEST_F(PipeWriterTest, ReaderGoneFailsWithBrokenPipe) {
  signal(SIGPIPE, SIG_IGN);
  close(fds_[0]);
  fds_[0] = -1;
  errno = 0;
  EXPECT_EQ(writer_.Write(fds_[1], "x\n", 2), Result::kFailed);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
