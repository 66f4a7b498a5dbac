// Serial ports over termios. A port is named the way the settings name it: "COMn" is the
// n-th serial line, /dev/ttyS{n-1}; an absolute device path (a USB adapter's /dev/ttyUSB0,
// a pty) is used as it is.
//
// COM::ComXX reads one port byte by byte without ever waiting: the line is raw (every byte
// arrives as it was sent, no echo, no flow-control or line-end translation), 5 to 8 data
// bits, no parity, one stop bit, at one of the baud rates termios offers. Its operations
// answer 1 for success and -1 for failure and print why a port could not be opened.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// The device path of a port name: "COMn" (n >= 1) -> /dev/ttyS{n-1}, "/..." -> itself.
// False, with the reason in *error, for any other name.
bool SerialDevicePath(std::string_view port_name, std::string *path, std::string *error);

// True when termios offers the baud rate.
bool IsSerialBaudRate(int baud);

}  // namespace platform

namespace COM {

class ComXX {
 public:
  ComXX() = default;
  ~ComXX();
  ComXX(const ComXX &) = delete;
  ComXX &operator=(const ComXX &) = delete;

  // Opens the port for this process alone (a second opener is refused, privileged or
  // not), sets the line (baud, input parity checking on when parityCheck is nonzero,
  // byteSize data bits, no parity, one stop bit: stopBits is not used) and empties both
  // queues. -1 when already open, when the port cannot be opened (a port another program
  // holds is named as in use, with its path) or when the line cannot be set as asked.
  int Open(const char *portName, int baud, int parityCheck, int byteSize, int stopBits);

  // One byte into *out when the input queue holds one; -1 at once when it holds none.
  // A read error is printed, the input queue emptied, and -1 answered.
  int ReadByte(char *out);

  // -1 when not open.
  int Close();

 private:
  std::mutex lock_;
  int fd_ = -1;          // guarded by lock_
  bool opened_ = false;  // guarded by lock_
};

}  // namespace COM
