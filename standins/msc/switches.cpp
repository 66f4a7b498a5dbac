/*
 * Parses switch items from two sources, the MSC_STANDIN_FAIL value and the control file, and
 * decides for each call whether it fails. Check works under one mutex and refreshes a source only
 * when its identity changes: the variable's text, or the file's device, inode, size and
 * modification time. A refresh reparses the source and resets every item's seen count. A source
 * that cannot be read or parsed keeps its error, and every check answers MSC_ERROR_BAD_SWITCH
 * until that identity changes again. Otherwise every matching item counts the call, and the first
 * one that fires, env before file, gives the code.
 */
#include "standins/msc/switches.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "standins/msc/msc_api.h"

namespace morvik::standin::msc {
namespace {

// Control files larger than this are refused as a whole.
constexpr size_t kMaxControlFileBytes = 64 * 1024;

struct CallInfo {
  Call call;
  const char *name;
  std::array<const char *, 3> kinds;
};

// Only the write and fetch calls take kinds; the null entries padding each kinds array are skipped
// when matching.
constexpr std::array<CallInfo, 6> kCalls = {{
    {Call::kLogin, "MSPLogin", {}},
    {Call::kSessionBegin, "QISRSessionBegin", {}},
    {Call::kAudioWrite, "QISRAudioWrite", {"header", "more", "last"}},
    {Call::kGetResult, "QISRGetResult", {"stream", "final"}},
    {Call::kSessionEnd, "QISRSessionEnd", {}},
    {Call::kLogout, "MSPLogout", {}},
}};

// Trims spaces, tabs and CR only; newlines are already split off by ParseSwitches. All-blank text
// gives an empty view.
std::string_view Trim(std::string_view s) {
  const char *blanks = " \t\r";
  size_t begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(blanks);
  return s.substr(begin, end - begin + 1);
}

template <typename T>
bool ParseNumber(std::string_view text, T *out) {
  text = Trim(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseItem(std::string_view item, Switch *out, std::string *why) {
  size_t eq = item.find('=');
  if (eq == std::string_view::npos) {
    *why = "no '=' in '" + std::string(item) + "'";
    return false;
  }
  std::string_view selector = Trim(item.substr(0, eq));
  std::string_view rest = item.substr(eq + 1);
  // Splits the selector at its first dot: "QISRAudioWrite.last" gives name "QISRAudioWrite" and
  // kind "last"; with no dot the kind is empty.
  size_t dot = selector.find('.');
  std::string_view name = selector.substr(0, dot);
  std::string_view kind = dot == std::string_view::npos ? "" : selector.substr(dot + 1);
  const CallInfo *info = nullptr;
  for (const CallInfo &c : kCalls) {
    // Names must match exactly, including case.
    if (name == c.name) info = &c;
  }
  if (!info) {
    *why = "unknown call '" + std::string(name) + "'";
    return false;
  }
  bool kind_known = kind.empty();
  for (const char *k : info->kinds) kind_known = kind_known || (k && kind == k);
  // A trailing dot with no kind, or a kind not listed for the call, is refused; any kind on a call
  // without kinds is refused.
  if (dot != std::string_view::npos && (kind.empty() || !kind_known)) {
    *why = "unknown kind '" + std::string(kind) + "' of " + info->name;
    return false;
  }
  out->call = info->call;
  out->kind = std::string(kind);

  size_t comma = rest.find(',');
  // With no comma, substr(0, npos) takes all of rest. The code must be nonzero because 0 is the
  // go-ahead answer; a negative code passes.
  if (!ParseNumber(rest.substr(0, comma), &out->code) || out->code == 0) {
    *why = "the code in '" + std::string(item) + "' is not a nonzero number";
    return false;
  }
  // Each comma-separated option after the code is read in turn. A repeated option overwrites the
  // earlier one, and a trailing comma gives an empty option, which is refused.
  while (comma != std::string_view::npos) {
    size_t start = comma + 1;
    comma = rest.find(',', start);
    std::string_view option = rest.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t oeq = option.find('=');
    std::string_view key = Trim(option.substr(0, oeq));
    int64_t value = 0;
    bool number = oeq != std::string_view::npos && ParseNumber(option.substr(oeq + 1), &value);
    // times is left at 0, meaning no limit, unless an option sets it to 1 or more.
    if (key == "after" && number && value >= 0) {
      out->after = value;
    } else if (key == "times" && number && value >= 1) {
      out->times = value;
    } else {
      *why =
          "option '" + std::string(Trim(option)) + "' is not after=K (K >= 0) or times=N (N >= 1)";
      return false;
    }
  }
  return true;
}

// The file's identity changes whenever it is written or replaced.
std::string FileIdentity(const std::string &path, bool *exists) {
  // Device, inode, size and nanosecond mtime together change when the file is rewritten in place
  // or replaced by a rename. A missing file has a stable identity, so it yields no items and no
  // error.
  struct stat st;
  *exists = stat(path.c_str(), &st) == 0;
  if (!*exists) return "missing " + path;
  char buf[160];
  snprintf(buf, sizeof buf, "|%llu|%llu|%lld|%lld.%09ld", (unsigned long long)st.st_dev,
           (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
           st.st_mtim.tv_nsec);
  return path + buf;
}

// Empty on success, else why the file could not be read.
std::string ReadSmallFile(const char *path, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (!f) return "cannot open the control file";
  char buf[4096];
  size_t n;
  // Stops reading once more than 64 KiB is collected; the text may run one buffer past the cap and
  // is then refused below.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text->size() <= kMaxControlFileBytes) {
    text->append(buf, n);
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return "cannot read the control file";
  if (text->size() > kMaxControlFileBytes) return "the control file is over 64 KiB";
  return "";
}

}  // namespace

const char *CallName(Call call) {
  for (const CallInfo &c : kCalls) {
    if (c.call == call) return c.name;
  }
  return "?";
}

std::optional<std::vector<Switch>> ParseSwitches(std::string_view text, std::string *why) {
  std::vector<Switch> items;
  size_t start = 0;
  // <= lets a last item without a trailing separator be read; start passing the end stops the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = Trim(text.substr(start, end - start));
    start = end + 1;
    // Blank items are skipped, as are items starting with '#', in the variable as well as in the
    // file.
    if (item.empty() || item.front() == '#') continue;
    Switch s{};
    if (!ParseItem(item, &s, why)) return std::nullopt;
    items.push_back(std::move(s));
  }
  return items;
}

Switches &Switches::Instance() {
  static Switches switches;
  return switches;
}

void Switches::Refresh(Source &source, const std::string &identity, const std::string &text,
                       const std::string &error, const char *origin) {
  // An unchanged identity keeps the items and their seen counts, which is what lets after and
  // times count across calls.
  if (identity == source.identity) return;
  source.identity = identity;
  source.items.clear();
  source.error = error;
  if (source.error.empty()) {
    std::optional<std::vector<Switch>> items = ParseSwitches(text, &source.error);
    if (items) source.items = std::move(*items);
  }
  if (!source.error.empty()) {
    fprintf(stderr, "msc-standin: %s: %s\n", origin, source.error.c_str());
  }
}

int Switches::Check(Call call, std::string_view kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const char *env = getenv("MSC_STANDIN_FAIL");
  // The identity is "set " plus the value, so any change of the text resets the counts.
  Refresh(env_, env ? std::string("set ") + env : "unset", env ? env : "", "", "MSC_STANDIN_FAIL");

  const char *path = getenv("MSC_STANDIN_CONTROL");
  // An empty path is treated like an unset variable.
  if (!path || !*path) {
    Refresh(file_, "unset", "", "", "MSC_STANDIN_CONTROL");
  } else {
    bool exists = false;
    std::string identity = FileIdentity(path, &exists);
    // Reads the file only when its identity differs, so an unchanged file is not reread on every
    // call.
    if (identity != file_.identity) {
      std::string text, error;
      if (exists) error = ReadSmallFile(path, &text);
      Refresh(file_, identity, text, error, path);
    }
  }
  // An error in either source fails every call, and no item counts the call.
  if (!env_.error.empty() || !file_.error.empty()) return MSC_ERROR_BAD_SWITCH;

  int code = 0;
  for (Source *source : {&env_, &file_}) {
    for (Switch &s : source->items) {
      if (s.call != call || (!s.kind.empty() && s.kind != kind)) continue;
      ++s.seen;
      // Fires while seen is in (after, after+times]: with after=2 and times=3, calls 3, 4 and 5
      // fail and call 6 goes ahead; with no times, every call after the 2nd fails.
      bool fires = s.seen > s.after && (s.times == 0 || s.seen <= s.after + s.times);
      // Later matching items still count the call even after an earlier one has set the code.
      if (fires && code == 0) code = s.code;
    }
  }
  if (code != 0) {
    // %.*s is needed because kind is a string_view and need not be zero-terminated.
    fprintf(stderr, "msc-standin: %s%s%.*s fails with %d (test switch)\n", CallName(call),
            kind.empty() ? "" : ".", static_cast<int>(kind.size()), kind.data(), code);
  }
  return code;
}

}  // namespace morvik::standin::msc
