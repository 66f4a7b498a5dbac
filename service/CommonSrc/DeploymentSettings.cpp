/*
 * Reads deployment settings: public hosts from environment variables, and credentials from the
 * environment or a credentials file in the settings folder. ParseHostPort checks a host[:port] or
 * [ipv6][:port] text character by character and falls back to a default port. PublicCloudHost and
 * PublicVocabHost feed it an environment value or a built-in default. ReadCredential tries the
 * environment, then one key of the file's credentials section. If both are empty, it builds an
 * error telling how to set the credential.
 */
#include "service/CommonSrc/DeploymentSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/profile/profile_document.h"

namespace {

constexpr char kCredentialsSection[] = "credentials";
// Longer than any credential; what is longer is cut and fails to authenticate.
constexpr size_t kCredentialBufferSize = 1024;

// An unset variable and an empty one both become the empty string, which every caller here treats
// as not set.
std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// The public host of a variable, parsed; the default when the variable is unset or empty.
bool PublicHost(const char *variable, const char *fallback, HostPort *out, std::string *error) {
  std::string text = Environment(variable);
  // Only an unset or empty variable falls back to the default; a set but malformed value fails
  // instead.
  if (text.empty()) text = fallback;
  std::string reason;
  if (ParseHostPort(text, kPublicCloudPort, out, &reason)) return true;
  if (error != nullptr)
    *error = std::string(variable) + "=\"" + text + "\" is not usable: " + reason;
  return false;
}

// Reads one key of the credentials file; refuses a file that others can read.
std::string ReadCredentialsFile(const std::string &path, const char *key, std::string *error) {
  // The type and mode checks below use fstat on this descriptor, so they apply to the very file
  // that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error: the caller then reports the credential as not set.
    if (errno != ENOENT) *error = path + " cannot be read: " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  std::string bytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file; it is not used";
  } else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    // For example, mode 0644 prints "644" and is refused because S_IRGRP is set; modes 0600 and
    // 0400 pass.
    std::snprintf(mode, sizeof(mode), "%03o", static_cast<unsigned>(st.st_mode & 0777));
    *error = path + " can be read by other users (mode " + mode +
             "); it holds credentials, so it is not used until only its owner can read it "
             "(chmod 600 " +
             path + ")";
  } else {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0) bytes.append(buf, static_cast<size_t>(n));
    // A read error after partial data still discards everything, because the non-empty error
    // returns nothing below.
    if (n < 0) *error = path + " cannot be read: " + std::strerror(errno);
  }
  ::close(fd);
  // The error is tested, not the bytes, so an empty readable file still reaches the parser and
  // just yields no key.
  if (!error->empty()) return {};
  // A key missing from the section gives an empty string, the same as a key with an empty value.
  return platform::ProfileDocument::Parse(bytes)
      .Find(kCredentialsSection, key, kCredentialBufferSize)
      .value_or(std::string());
}

}  // namespace

bool ParseHostPort(std::string_view text, int default_port, HostPort *out, std::string *error) {
  const auto fail = [&](const char *reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  std::string_view host = text;
  std::string_view port;
  bool ipv6 = false;
  // A leading '[' marks an IPv6 literal, whose own colons must not be taken as the port separator.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 address lacks its ']'");
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail("text follows the IPv6 address");
      port = rest.substr(1);
      if (port.empty()) return fail("the port is empty");
    }
    ipv6 = true;
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return fail("the port is empty");
  }
  if (host.empty()) return fail("the host is empty");
  for (char c : host) {
    if (!(ipv6 ? IsIpv6Char(c) : IsHostChar(c)))
      return fail("the host holds a character a host name cannot hold");
  }
  int number = default_port;
  if (!port.empty()) {
    // More than five digits is refused before summing, so number cannot overflow; "65536" gets
    // through here and is caught below.
    if (port.size() > 5) return fail("the port is not a number from 1 to 65535");
    number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return fail("the port is not a number from 1 to 65535");
      number = number * 10 + (c - '0');
    }
    // Port 0 is refused, and leading zeros are accepted: "00080" counts as 80.
    if (number < 1 || number > 65535) return fail("the port is not a number from 1 to 65535");
  }
  // out is written only on success, so a failure leaves the caller's value as it was.
  out->host = std::string(host);
  out->port = number;
  return true;
}

bool PublicCloudHost(HostPort *out, std::string *error) {
  return PublicHost(kPublicCloudHostVariable, kDefaultPublicCloudHost, out, error);
}

bool PublicVocabHost(std::string *out, std::string *error) {
  HostPort parsed;
  if (!PublicHost(kPublicVocabHostVariable, kDefaultPublicVocabHost, &parsed, error)) return false;
  // A colon can remain in the host only when it came bracketed, so the brackets are put back for
  // use in an address.
  const bool ipv6 = parsed.host.find(':') != std::string::npos;
  *out = ipv6 ? "[" + parsed.host + "]" : parsed.host;
  // The port is appended only when it differs from kPublicCloudPort; the default port gives a bare
  // host.
  if (parsed.port != kPublicCloudPort) *out += ":" + std::to_string(parsed.port);
  return true;
}

const char *CredentialName(Credential which) {
  switch (which) {
    case Credential::kCloudAccessKeyId:
      return "CloudAccessKeyId";
    case Credential::kCloudAccessKeySecret:
      return "CloudAccessKeySecret";
    case Credential::kCloudAppKey:
      return "CloudAppKey";
    case Credential::kXunfeiAppId:
      return "XunfeiAppId";
  }
  // Reached only for a value outside the listed enumerators; the name is then empty.
  return "";
}

const char *CredentialVariable(Credential which) {
  switch (which) {
    case Credential::kCloudAccessKeyId:
      return "SONIVEX_CLOUD_ACCESS_KEY_ID";
    case Credential::kCloudAccessKeySecret:
      return "SONIVEX_CLOUD_ACCESS_KEY_SECRET";
    case Credential::kCloudAppKey:
      return "SONIVEX_CLOUD_APP_KEY";
    case Credential::kXunfeiAppId:
      return "SONIVEX_XUNFEI_APP_ID";
  }
  return "";
}

std::string CredentialsFilePath(const RouteConfig &config) {
  return config.settings_folder + "/credentials.ini";
}

std::string ReadCredential(Credential which, std::string *error, const RouteConfig &config) {
  // The environment takes precedence, even when the file also holds the key.
  std::string value = Environment(CredentialVariable(which));
  if (!value.empty()) return value;
  const std::string path = CredentialsFilePath(config);
  std::string problem;
  value = ReadCredentialsFile(path, CredentialName(which), &problem);
  // An empty value in the file counts as absent and falls through to the error.
  if (!value.empty()) return value;
  // A file problem, such as an unreadable file or one with the wrong mode, is reported in place of
  // the generic not-set message.
  if (problem.empty()) {
    problem = std::string(CredentialName(which)) + " is not set: set " + CredentialVariable(which) +
              " or add " + CredentialName(which) + "=... to [" + kCredentialsSection + "] in " +
              path + " (readable by its owner only)";
  }
  // On failure the answer is empty; error may be null when the caller wants only the value.
  if (error != nullptr) *error = problem;
  return {};
}
