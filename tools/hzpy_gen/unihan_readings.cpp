/*
 * Reads Unihan_Readings.txt, from disk when plain or through a spawned bzip2 or unzip chosen by
 * the file's extension, into a map from code point to field name to syllables. ReadCommandOutput
 * collects the decompressor's standard output through a pipe; ReadUnihanReadings then keeps only
 * lines of the form "U+XXXX<TAB>field<TAB>value" whose field is one of kReadingFields, and
 * SyllablesOf splits each value. The read fails when the text cannot be obtained or no line is
 * kept.
 */
#include "unihan_readings.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/fs/whole_file.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char **environ;

namespace hzpy_gen {
namespace {

// The plain readings file is about 7 MiB; anything far larger is not it.
constexpr size_t kMaxReadingsFileSize = size_t{256} << 20;

// Runs a decompressor (argv, no shell) and collects its standard output.
bool ReadCommandOutput(const std::vector<std::string> &args, std::string &out, std::string &why) {
  // The child's stdout is dup2'd onto the write end and its copy of the read end closed; the
  // parent closes its write end right after spawning, since a writer still open in the parent
  // would keep read from ever seeing end of file.
  int fds[2];
  if (pipe(fds) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    why = args[0] + ": " + std::strerror(rc);
    return false;
  }
  char buf[65536];
  for (;;) {
    // Reads until end of file or an error, retrying a read interrupted by a signal.
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // The wait is retried on EINTR; a child that exits nonzero or is killed by a signal fails with a
  // message naming its last argument.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = args[0] + " failed on " + args.back();
    return false;
  }
  return true;
}

// Whitespace separates words, anything up to a word's first colon is dropped, and commas split the
// rest with empty pieces skipped: "10602.010:xíng,háng" gives {"xíng","háng"}.
std::vector<std::string> SyllablesOf(const std::string &value) {
  std::vector<std::string> out;
  std::istringstream words(value);
  std::string word;
  while (words >> word) {
    size_t colon = word.find(':');
    if (colon != std::string::npos) word = word.substr(colon + 1);
    size_t start = 0;
    while (start <= word.size()) {
      size_t comma = word.find(',', start);
      if (comma == std::string::npos) comma = word.size();
      if (comma > start) out.push_back(word.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return out;
}

}  // namespace

bool ReadUnihanReadings(const std::string &path, UnihanReadings &out, std::string &why) {
  std::string text;
  if (path.ends_with(".bz2")) {
    if (!ReadCommandOutput({"bzip2", "-dc", path}, text, why)) return false;
  } else if (path.ends_with(".zip")) {
    if (!ReadCommandOutput({"unzip", "-p", path, "Unihan_Readings.txt"}, text, why)) return false;
  } else {
    if (platform::ReadWholeFile(path, kMaxReadingsFileSize, text) != platform::ReadResult::kOk) {
      why = "cannot read " + path;
      return false;
    }
  }
  std::istringstream lines(text);
  std::string line;
  size_t used = 0;
  while (std::getline(lines, line)) {
    // Stripping a trailing CR lets CRLF files parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || !line.starts_with("U+")) continue;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    std::string field = line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (std::find(kReadingFields.begin(), kReadingFields.end(), field) == kReadingFields.end()) {
      continue;
    }
    // The hex digits between "U+" and the first tab give the code point: "U+4E00" gives 0x4E00.
    uint32_t cp = static_cast<uint32_t>(std::stoul(line.substr(2, tab1 - 2), nullptr, 16));
    // A repeated code point and field pair replaces the earlier list.
    out[cp][field] = SyllablesOf(line.substr(tab2 + 1));
    ++used;
  }
  if (used == 0) {
    why = "no Mandarin readings in " + path;
    return false;
  }
  return true;
}

}  // namespace hzpy_gen
