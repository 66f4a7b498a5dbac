// A piece of a test run in a child process of its own: for code that may hang or spin (a
// hang then fails the test instead of stalling it) or that changes process-wide limits.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace morvik_test {

// Runs `body` in a child process and returns the text it returned; nothing when the child
// did not end by itself within a deadline far beyond anything the body needs (it is then
// killed), so that a body that hangs or spins fails the test instead of stalling it.
inline std::optional<std::string> RunGuarded(const std::function<std::string()> &body) {
  constexpr unsigned kDeadlineSeconds = 60;
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(kDeadlineSeconds);
    const std::string text = body();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

}  // namespace morvik_test
