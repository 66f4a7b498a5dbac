// A pseudo-terminal pair standing in for a serial line in tests: the code under test opens
// the slave by its path, the test writes what the far device would send to the master.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace serial_test {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname_r");
    slave_path_ = name;
  }
  ~PtyPair() { ::close(master_); }
  PtyPair(const PtyPair &) = delete;
  PtyPair &operator=(const PtyPair &) = delete;

  const std::string &slave_path() const { return slave_path_; }
  int master() const { return master_; }

  // Sends bytes as the far device would.
  void Send(const std::vector<unsigned char> &bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write to the pty master failed");
      done += static_cast<size_t>(n);
    }
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace serial_test
