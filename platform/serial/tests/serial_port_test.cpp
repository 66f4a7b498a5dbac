/*
 * Tests for COM::ComXX and the serial helpers, run against a pseudo-terminal pair. The port opens
 * the slave by its path, and the test writes the far device's bytes through the master and reads
 * the slave's line settings with tcgetattr on the master. The tests cover name-to-path mapping,
 * raw transfer of every byte value, line settings, exclusive opening, the messages printed on
 * refusal, the 1/-1 answers out of turn, and dropping bytes queued before the opening. ReadByte
 * never blocks, so reading is done by polling in ReadBytes.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/tests/pty_pair.h"

namespace {

using serial_test::PtyPair;

// Bounds every polling loop, so a port that never delivers makes a test fail after 20 seconds
// instead of hanging the run.
constexpr auto kGuard = std::chrono::seconds(20);  // failure guard only

// Reads `count` bytes through ReadByte, which never waits, polling until they came.
std::vector<unsigned char> ReadBytes(COM::ComXX &port, size_t count) {
  std::vector<unsigned char> got;
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  // On the deadline the loop returns what arrived so far, and the caller's vector comparison then
  // fails and shows the short result.
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    char byte;
    if (port.ReadByte(&byte) == 1) {
      got.push_back(static_cast<unsigned char>(byte));
    } else {
      // Sleeping 1 ms between empty polls keeps the loop from spinning while the pty moves the
      // bytes across.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return got;
}

TEST(SerialDevicePath, NamesAndPaths) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"COM1", "/dev/ttyS0"},
      {"COM16", "/dev/ttyS15"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/pts/7", "/dev/pts/7"},
  };
  for (const auto &[name, want] : good) {
    std::string path, error;
    EXPECT_TRUE(platform::SerialDevicePath(name, &path, &error)) << name;
    EXPECT_EQ(path, want) << name;
  }
  // The names rejected here are the empty name, a missing number, zero, a negative number,
  // trailing text, an inner space, lower case, a relative path and a number with too many digits.
  // Each must also carry the common error text.
  for (std::string name : {"", "COM", "COM0", "COM-1", "COMx", "COM1x", "COM 1", "com1", "ttyUSB0",
                           "COM99999999999"}) {
    std::string path, error;
    EXPECT_FALSE(platform::SerialDevicePath(name, &path, &error)) << name;
    EXPECT_NE(error.find("names no serial port"), std::string::npos) << name;
  }
}

TEST(ComXX, EveryByteArrivesAsSent) {
  // A terminal line in its default mode would echo, turn CR into LF, stop at XOFF, take
  // ^C as an interrupt and strip nothing else it liked; a frame may hold any byte.
  PtyPair pty;
  COM::ComXX port;
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  // The values 0 to 255 in order, so any byte that is dropped, translated or reordered shows up in
  // the vector comparison.
  std::vector<unsigned char> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i);
  pty.Send(all);
  EXPECT_EQ(ReadBytes(port, all.size()), all);
  char byte;
  EXPECT_EQ(port.ReadByte(&byte), -1);  // nothing more, and no wait for it
  // Nothing came back to the sender.
  int echoed = -1;
  // FIONREAD on the master counts the bytes waiting to be read back from the slave side, so 0
  // means nothing was echoed.
  ASSERT_EQ(::ioctl(pty.master(), FIONREAD, &echoed), 0);
  EXPECT_EQ(echoed, 0);
}

TEST(ComXX, LineSettings) {
  struct Case {
    int baud;
    int parity_check;
    int byte_size;
    speed_t speed;
    tcflag_t bits;
  };
  // The 115200 case also turns parity checking on, and 4000000 checks one of the highest termios
  // rates.
  const std::vector<Case> cases = {
      {9600, 0, 8, B9600, CS8},
      {115200, 1, 8, B115200, CS8},
      {4000000, 0, 8, B4000000, CS8},
  };
  // (A pty keeps 8 data bits whatever it is asked for, so fewer bits cannot be shown here.)
  for (const Case &c : cases) {
    PtyPair pty;
    COM::ComXX port;
    ASSERT_EQ(port.Open(pty.slave_path().c_str(), c.baud, c.parity_check, c.byte_size, 0), 1);
    termios line{};  // the master reports the slave's line
    ASSERT_EQ(::tcgetattr(pty.master(), &line), 0);
    EXPECT_EQ(::cfgetispeed(&line), c.speed) << c.baud;
    EXPECT_EQ(::cfgetospeed(&line), c.speed) << c.baud;
    EXPECT_EQ(line.c_cflag & CSIZE, c.bits) << c.baud;
    // PARENB, CSTOPB and CRTSCTS all clear means no parity, one stop bit and no hardware flow
    // control.
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << c.baud;
    EXPECT_EQ((line.c_iflag & INPCK) != 0, c.parity_check != 0) << c.baud;
    // Canonical input, echo and signal characters off, then CR-to-NL translation, XON/XOFF and
    // eighth-bit stripping off, make the line raw.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.baud;
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON | ISTRIP), 0u) << c.baud;
  }
}

TEST(ComXX, OpensThePortForItselfAlone) {
  PtyPair pty;
  COM::ComXX port;
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  // An unprivileged second open of the exclusive line fails with EBUSY. A privileged run gets
  // through, so the flag is checked instead.
  const int other = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (other < 0) {
    EXPECT_EQ(errno, EBUSY);
  } else {
    // Privileged processes may open an exclusive line all the same; the flag is set.
    int exclusive = 0;
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(other);
  }
  // A second port object is refused, privileged or not, and told why.
  COM::ComXX second;
  testing::internal::CaptureStdout();
  EXPECT_EQ(second.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(pty.slave_path() + " is in use by another program\n"), std::string::npos)
      << out;
  // The absence of the line-settings message shows the refusal came at the opening itself and not
  // at setting the line.
  EXPECT_EQ(out.find("GetCommState"), std::string::npos) << out;
  // Closed, the port is free for the next opener.
  EXPECT_EQ(port.Close(), 1);
  // Close must release the exclusive hold, or this reopen through another object would be refused.
  EXPECT_EQ(second.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
}

TEST(ComXX, APortAnotherProgramHoldsIsNamedAsInUse) {
  PtyPair pty;
  const int holder = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The test process itself takes the line exclusively and acts as the other program.
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  COM::ComXX port;
  testing::internal::CaptureStdout();
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole output must be exactly the two lines: the failed open, then the path named as in
  // use.
  EXPECT_EQ(out, "Open " + pty.slave_path() + " failed .....\n" + pty.slave_path() +
                     " is in use by another program\n");
  char byte;
  EXPECT_EQ(port.ReadByte(&byte), -1);
  // The holder lets go; the port opens.
  ASSERT_EQ(::ioctl(holder, TIOCNXCL), 0);
  ::close(holder);
  // The same object opens once the holder lets go, so the failed attempt left no state behind in
  // it.
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
}

TEST(ComXX, BytesFromBeforeTheOpeningAreDropped) {
  PtyPair pty;
  // Someone had the line open before, raw, and bytes wait in its input queue.
  const int early = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(early, 0);
  termios line{};
  ASSERT_EQ(::tcgetattr(early, &line), 0);
  ::cfmakeraw(&line);
  ASSERT_EQ(::tcsetattr(early, TCSANOW, &line), 0);
  pty.Send({'o', 'l', 'd', 0x01});
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  int queued = 0;
  // Waits until all four bytes sit in the slave's input queue, so they are certainly there before
  // Open empties the queues.
  while (queued < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::ioctl(early, FIONREAD, &queued), 0);
  }
  ASSERT_EQ(queued, 4);
  COM::ComXX port;
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  ::close(early);
  pty.Send({0x10, 0x20});
  // Only the bytes sent after Open may arrive, and they must be the first ones read.
  EXPECT_EQ(ReadBytes(port, 2), (std::vector<unsigned char>{0x10, 0x20}));
}

TEST(ComXX, OpenAndCloseAnswerMinusOneOutOfTurn) {
  PtyPair pty;
  COM::ComXX port;
  char byte;
  EXPECT_EQ(port.ReadByte(&byte), -1);
  EXPECT_EQ(port.Close(), -1);
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  // The second Open is refused but the port stays open, which the Close answering 1 below
  // confirms.
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), -1);  // already open
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.Close(), -1);
  EXPECT_EQ(port.ReadByte(&byte), -1);
  // Closed, the port opens again.
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  pty.Send({0x42});
  EXPECT_EQ(ReadBytes(port, 1), std::vector<unsigned char>{0x42});
}

TEST(ComXX, RefusalsSayWhy) {
  PtyPair pty;
  // mkdtemp replaces the XXXXXX in place, giving a fresh directory for the missing path and the
  // plain file.
  char dir_template[] = "/tmp/serial_port_test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string plain_file = dir + "/plain";
  std::ofstream(plain_file) << "not a terminal";
  struct Case {
    std::string name;
    int baud;
    int byte_size;
    std::vector<std::string> printed;
  };
  // The cases fail at different stages: a missing path and a bad name fail at the opening, a plain
  // file opens but has no terminal settings to read, and a bad rate or 9 data bits on the pty fail
  // when the line is set.
  const std::vector<Case> cases = {
      {dir + "/missing",
       9600,
       8,
       {"Open " + dir + "/missing failed .....\n", "No such file or directory"}},
      {"COMx", 9600, 8, {"Open COMx failed .....\n", "names no serial port"}},
      {plain_file, 9600, 8, {"GetCommState failed .....\n"}},
      {pty.slave_path(),
       1234,
       8,
       {"SetCommState failed .....\n", "baud rate 1234 is not one the serial driver offers"}},
      {pty.slave_path(), 0, 8, {"SetCommState failed .....\n", "baud rate 0 is not"}},
      {pty.slave_path(), 9600, 9, {"SetCommState failed .....\n", "9 data bits"}},
  };
  for (const Case &c : cases) {
    COM::ComXX port;
    testing::internal::CaptureStdout();
    const int answer = port.Open(c.name.c_str(), c.baud, 0, c.byte_size, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, -1) << c.name;
    // Each expected fragment may appear anywhere in the output, so the errno text can follow the
    // fixed message.
    for (const std::string &text : c.printed) EXPECT_NE(out.find(text), std::string::npos) << out;
    char byte;
    // After any refusal the object must still count as closed.
    EXPECT_EQ(port.ReadByte(&byte), -1) << c.name;
    EXPECT_EQ(port.Close(), -1) << c.name;
  }
  // A refused rate leaves the port free for a good one.
  COM::ComXX port;
  // A fresh object opens the pty after the refused rates and data bits, so those refusals left no
  // exclusive hold on the line.
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0, 8, 0), 1);
  std::filesystem::remove_all(dir);
}

TEST(SerialBaudRate, TermiosRatesOnly) {
  for (int baud : {50, 300, 9600, 19200, 115200, 921600, 4000000}) {
    EXPECT_TRUE(platform::IsSerialBaudRate(baud)) << baud;
  }
  // The rejected rates include 0, a negative rate, rates other systems use, such as 14400 and
  // 128000, and 5000000, above the highest rate accepted here.
  for (int baud : {0, -9600, 1234, 9601, 14400, 128000, 5000000}) {
    EXPECT_FALSE(platform::IsSerialBaudRate(baud)) << baud;
  }
}

}  // namespace
