/*
 * Starts a program as a child process whose standard output goes into a pipe, passing "--port 0"
 * before any extra arguments, and reads the child's first output line to learn which port it
 * chose. Start stores that port for port() and address(), and Stop signals and reaps the child.
 * Both paths of failure inside Start end with a message in error_.
 */
#include "server_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char **environ;

bool ServerProcess::Start(const std::string &program, const std::vector<std::string> &args) {
  int out[2];
  if (pipe(out) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end, and both original pipe descriptors are
  // closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<const char *> argv = {program.c_str(), "--port", "0"};
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char **>(argv.data()),
                       environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so a read returns end-of-file if the child exits
  // before writing.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    error_ = "cannot start " + program + ": " + strerror(rc);
    return false;
  }
  // The first line is "listening on 127.0.0.1:<port>".
  std::string line;
  char c = 0;
  while (line.find('\n') == std::string::npos) {
    pollfd p = {out[0], POLLIN, 0};
    // Reads one byte at a time, with each wait capped at 30000 ms. The loop stops on a timeout, an
    // error or end-of-file, so a short or partial line is still parsed below.
    if (poll(&p, 1, 30000) <= 0 || read(out[0], &c, 1) != 1) break;
    line += c;
  }
  close(out[0]);
  unsigned port = 0;
  // A port of 0 is rejected as well as a missing number, since the child was asked for a port and
  // 0 is not one it can listen on.
  if (sscanf(line.c_str(), "listening on 127.0.0.1:%u", &port) != 1 || port == 0) {
    error_ = program + " did not report its port: \"" + line + "\"";
    Stop();
    return false;
  }
  port_ = static_cast<int>(port);
  return true;
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Retries the wait only when a signal interrupted it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}
