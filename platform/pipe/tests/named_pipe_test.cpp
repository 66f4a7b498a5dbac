/*
 * Tests the named-pipe helpers: folder choice from the environment, the mapping of pipe names to
 * paths, FIFO checks and opening, ReadExact at end of stream, and whole writes through PipeWriter.
 * Each test gets its own folder from mkdtemp, removed in TearDown, and ScopedEnv puts environment
 * variables back after each case.
 */
#include "platform/pipe/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/pipe_writer.h"

namespace {

// A whole write, as the service writes its lines.
bool WriteWhole(int fd, const void *data, size_t size) {
  // A fresh writer per call never has GiveUpStalled called on it, so a full pipe is waited on
  // without limit; any result but kWritten gives false, with errno as Write left it.
  platform::PipeWriter writer;
  return writer.Write(fd, data, size) == platform::PipeWriter::Result::kWritten;
}

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    // The old value is saved even when empty, so the destructor restores an empty variable rather
    // than unsetting it.
    if (const char *old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

class NamedPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/named_pipe_test.XXXXXX";
    // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then holds the created folder's path.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    platform::IgnoreBrokenPipeSignal();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string MakeFifo(const std::string &name) {
    std::string path = dir_ + "/" + name;
    // EXPECT rather than ASSERT because ASSERT needs a void function; the path is returned even
    // when mkfifo fails.
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  std::string dir_;
};

TEST_F(NamedPipeTest, FolderFromEnvironment) {
  struct Case {
    const char *pipeDir, *runtimeDir, *expected;
  };
  // Traced: "/p//" gives "/p", so trailing slashes go; an empty SONIVEX_PIPE_DIR falls back to
  // XDG_RUNTIME_DIR like an unset one; with both empty or unset the folder is "/tmp".
  const Case cases[] = {
      {"/p", "/r", "/p"}, {"/p//", "/r", "/p"},       {nullptr, "/r", "/r"},
      {"", "/r/", "/r"},  {nullptr, nullptr, "/tmp"}, {"", "", "/tmp"},
  };
  for (const auto &c : cases) {
    ScopedEnv a("SONIVEX_PIPE_DIR", c.pipeDir), b("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(platform::PipeFolder(), c.expected);
  }
}

TEST_F(NamedPipeTest, NamesMapIntoTheFolderOrAreRefused) {
  ScopedEnv env("SONIVEX_PIPE_DIR", "/pipes");
  struct Case {
    const char *name;
    const char *path;  // nullptr: refused
  };
  const Case cases[] = {
      {"result", "/pipes/result"},
      {"\\\\.\\pipe\\result", "/pipes/result"},
      {"a.b", "/pipes/a.b"},
      {"\xC3\xFC\xC1\xEE", "/pipes/\xC3\xFC\xC1\xEE"},  // any bytes but '/' are a name
      {"", nullptr},
      {".", nullptr},
      {"\\\\.\\pipe\\", nullptr},
      {"a/b", nullptr},
      {"/etc/passwd", nullptr},
      {"..", nullptr},
      {"x..y", nullptr},
      {"\\\\.\\pipe\\..", nullptr},
  };
  for (const auto &c : cases) {
    // Starting from "unchanged" shows that a refused name leaves the output path untouched.
    std::string path = "unchanged", error;
    bool ok = platform::PipePath(c.name, &path, &error);
    if (c.path != nullptr) {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(path, c.path);
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(path, "unchanged");
      EXPECT_NE(error.find("pipe name"), std::string::npos) << error;
    }
  }
}

TEST_F(NamedPipeTest, OnlyFifosCount) {
  std::string fifo = MakeFifo("f");
  std::string file = dir_ + "/plain";
  std::ofstream(file) << "x";
  EXPECT_TRUE(platform::IsFifo(fifo));
  EXPECT_FALSE(platform::IsFifo(file));
  EXPECT_FALSE(platform::IsFifo(dir_));
  EXPECT_FALSE(platform::IsFifo(dir_ + "/missing"));

  // A regular file in place of a pipe is not opened as one.
  EXPECT_EQ(platform::OpenPipeForReading(file), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(platform::OpenPipeForWriting(file), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(platform::OpenPipeForReading(dir_ + "/missing"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(NamedPipeTest, EndsMeetAndReadExactStopsAtEndOfFile) {
  std::string fifo = MakeFifo("p");
  std::thread writer([&] {
    int fd = platform::OpenPipeForWriting(fifo);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteWhole(fd, "0312345", 7));
    close(fd);
  });
  int fd = platform::OpenPipeForReading(fifo);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char buf[8] = {};
  EXPECT_TRUE(platform::ReadExact(fd, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "03");
  // Five bytes are left; asking for six reaches the end of the stream.
  errno = EINTR;
  EXPECT_FALSE(platform::ReadExact(fd, buf, 6));
  EXPECT_EQ(errno, 0);
  writer.join();
  close(fd);
}

// A non-blocking writer into a one-page pipe with a slow reader: the data comes out whole
// although almost every write is partial or finds the pipe full.
TEST_F(NamedPipeTest, WriteWholeSurvivesPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // A one-page, non-blocking pipe makes most writes partial or EAGAIN, so Write's poll path is
  // exercised.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      got.append(buf, static_cast<size_t>(n));
      // Yielding now and then keeps the reader slower than the writer, so the pipe fills.
      if (got.size() % 7 == 0) std::this_thread::yield();
    }
  });
  EXPECT_TRUE(WriteWhole(fds[1], data.data(), data.size()));
  // Closing the write end makes read return 0, which ends the reader's loop; without it join would
  // wait forever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(got == data);
}

TEST_F(NamedPipeTest, WriteWithoutReaderFailsWithBrokenPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  // With the read end already closed, the first write fails and WriteWhole must report EPIPE in
  // errno.
  EXPECT_FALSE(WriteWhole(fds[1], "x\n", 2));
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

}  // namespace
