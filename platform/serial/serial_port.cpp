/*
 * Maps baud rates and port names onto termios speeds and device paths, and opens, reads and closes
 * one serial line for ComXX. Open turns a name into a device, opens it without making it the
 * controlling terminal, takes it for this process alone, sets raw mode with the requested speed
 * and data bits, checks that the settings took, and flushes both queues. ReadByte and Close share
 * fd_ and opened_ under lock_, so reads return data only after Open has returned 1. When Open
 * fails, it prints the reason to stdout and returns -1.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

struct BaudSpeed {
  int baud;
  speed_t speed;
};

// SerialSpeed searches this table in order, so a rate absent from it, such as 14400, finds no
// entry and Open refuses the settings.
constexpr BaudSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Writes *speed only on a match; on failure *speed keeps its previous value.
bool SerialSpeed(int baud, speed_t *speed) {
  for (const BaudSpeed &entry : kSpeeds) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsSerialBaudRate(int baud) {
  speed_t ignored;
  return SerialSpeed(baud, &ignored);
}

// The "COM" prefix is compared case-sensitively, and the number must be 1 or more with nothing
// after it: "COM10" gives /dev/ttyS9, while "com1", "COM", "COM0" and "COM1x" are refused with a
// message in *error.
bool SerialDevicePath(std::string_view port_name, std::string *path, std::string *error) {
  if (!port_name.empty() && port_name.front() == '/') {
    *path = std::string(port_name);
    return true;
  }
  constexpr std::string_view kPrefix = "COM";
  if (port_name.substr(0, kPrefix.size()) == kPrefix) {
    std::string_view digits = port_name.substr(kPrefix.size());
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 1) {
      *path = "/dev/ttyS" + std::to_string(n - 1);
      return true;
    }
  }
  *error = "\"" + std::string(port_name) +
           "\" names no serial port: use COM1, COM2, ... or an absolute device path";
  return false;
}

}  // namespace platform

namespace COM {
namespace {

// Returns false for any size outside 5 to 8 and then leaves *flag unchanged.
bool DataBits(int byte_size, tcflag_t *flag) {
  switch (byte_size) {
    case 5:
      *flag = CS5;
      return true;
    case 6:
      *flag = CS6;
      return true;
    case 7:
      *flag = CS7;
      return true;
    case 8:
      *flag = CS8;
      return true;
    default:
      return false;
  }
}

void Print(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

std::string InUse(const std::string &path) {
  return path + " is in use by another program";
}

// Gives the line back to other openers and closes it.
void Release(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace

// Releases the line if it is still open, so its exclusive hold is dropped as well.
ComXX::~ComXX() {
  if (fd_ >= 0) Release(fd_);
}

// Returns 1 on success and -1 on any failure, including when the port is already open; lock_ is
// held for the whole call.
int ComXX::Open(const char *portName, int baud, int parityCheck, int byteSize, int /*stopBits*/) {
  std::lock_guard<std::mutex> lock(lock_);
  if (opened_) return -1;
  const std::string name = portName != nullptr ? portName : "";

  std::string path, error;
  int fd = -1;
  if (platform::SerialDevicePath(name, &path, &error)) {
    // Not as the controlling terminal, and without waiting for a carrier.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) error = path + ": " + std::strerror(errno);
  }
  if (fd < 0 && errno == EBUSY) error = InUse(path);
  if (fd < 0) {
    std::printf("Open %s failed .....\n", name.c_str());
    std::printf("%s\n", error.c_str());
    std::fflush(stdout);
    return -1;
  }
  // The kernel keeps its own queues; there are no sizes to set.

  termios line{};
  if (::tcgetattr(fd, &line) != 0) {
    const int failure = errno;
    Print("GetCommState failed .....\n");
    std::printf("%s: %s\n", path.c_str(), std::strerror(failure));
    std::fflush(stdout);
    ::close(fd);
    return -1;
  }
  // Another opener that has the line for itself keeps out all but privileged processes
  // (open fails with EBUSY above); a privileged one gets in, and must still stay out.
  int held = 0;
  // If another opener already holds the line, this call refuses it. These failures close the line
  // without Release because this process has not yet set the exclusive hold.
  if (::ioctl(fd, TIOCGEXCL, &held) != 0 || held != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    const int failure = errno;
    std::printf("Open %s failed .....\n", name.c_str());
    if (held != 0) {
      std::printf("%s\n", InUse(path).c_str());
    } else {
      std::printf("%s: cannot have the port for this program alone: %s\n", path.c_str(),
                  std::strerror(failure));
    }
    std::fflush(stdout);
    ::close(fd);
    return -1;
  }

  speed_t speed = B0;
  tcflag_t bits = CS8;
  const bool baud_ok = platform::SerialSpeed(baud, &speed);
  const bool bits_ok = DataBits(byteSize, &bits);
  bool applied = false;
  if (baud_ok && bits_ok) {
    // Raw: the frames are binary, so no byte may be echoed, translated or taken as a
    // control character; reads never wait.
    ::cfmakeraw(&line);
    // Clearing CSTOPB gives one stop bit, clearing PARENB gives no parity bit, and clearing
    // CRTSCTS turns off hardware flow control; CLOCAL ignores the modem lines and CREAD turns on
    // the receiver.
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= bits | CLOCAL | CREAD;
    line.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (parityCheck != 0) line.c_iflag |= INPCK;
    // With VMIN and VTIME both 0, read returns at once with whatever is queued, possibly nothing.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    applied = ::cfsetispeed(&line, speed) == 0 && ::cfsetospeed(&line, speed) == 0 &&
              ::tcsetattr(fd, TCSANOW, &line) == 0;
    // tcsetattr succeeds when any part of the change took; check the parts that matter.
    termios now{};
    // Checks the input speed, the data size, and that parity and two stop bits are both off.
    applied = applied && ::tcgetattr(fd, &now) == 0 && ::cfgetispeed(&now) == speed &&
              (now.c_cflag & CSIZE) == bits && (now.c_cflag & (PARENB | CSTOPB)) == 0;
  }
  if (!applied) {
    Print("SetCommState failed .....\n");
    if (!baud_ok) {
      std::printf("baud rate %d is not one the serial driver offers\n", baud);
    } else if (!bits_ok) {
      std::printf("%d data bits: only 5 to 8 are possible\n", byteSize);
    } else {
      std::printf("%s: the line settings were not taken\n", path.c_str());
    }
    std::fflush(stdout);
    // Release is used here rather than close because TIOCEXCL is already set.
    Release(fd);
    return -1;
  }

  ::tcflush(fd, TCIOFLUSH);
  // The descriptor is stored only after the flush has discarded bytes sent or received under the
  // earlier settings.
  fd_ = fd;
  opened_ = true;
  return 1;
}

int ComXX::ReadByte(char *out) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!opened_ || fd_ < 0) return -1;
  int queued = 0;
  // FIONREAD checks the count first, so read runs only when a byte is waiting; an empty queue
  // returns -1, just as an error does.
  if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0) return -1;
  const ssize_t n = ::read(fd_, out, 1);
  if (n == 1) return 1;
  // End of data, EAGAIN from the non-blocking descriptor and EINTR return -1 quietly; any other
  // error is printed and the input queue is dropped.
  if (n == 0 || errno == EAGAIN || errno == EINTR) return -1;
  std::printf("ReadFile error %d .....\n", errno);
  std::fflush(stdout);
  ::tcflush(fd_, TCIFLUSH);
  return -1;
}

int ComXX::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  // Closing a port that is not open returns -1; after a successful close, Open may be called
  // again.
  if (!opened_) return -1;
  Release(fd_);
  fd_ = -1;
  opened_ = false;
  return 1;
}

}  // namespace COM
