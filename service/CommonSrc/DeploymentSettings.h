// Deployment settings of the service that are not kept in routeConfig.ini: the default
// server addresses, the public cloud hosts and the credentials of the engines.
//
// Public hosts: SONIVEX_PUBLIC_CLOUD_HOST (the cloud real-time engine for client kind 3)
// and SONIVEX_PUBLIC_VOCAB_HOST (the cloud vocabulary service for hot words), each
// "host", "host:port", "[IPv6]" or "[IPv6]:port"; unset or empty, the defaults below,
// which name no real service (".invalid" never resolves): a deployment sets its own.
//
// Credentials: CloudAccessKeyId, CloudAccessKeySecret, CloudAppKey and XunfeiAppId, each
// from its environment variable, else from [credentials] in <settings>/credentials.ini.
// That file is used only while its owner alone can read it (mode 600 or stricter). A
// credential's value is never printed, logged or put into an error text.
#pragma once

#include <string>
#include <string_view>

#include "service/CommonSrc/RouteConfig.h"

// Written into routeConfig.ini as 阿里Ip and 汀络Ip when they are empty.
inline constexpr char kDefaultRealtimeServerAddress[] = "127.0.0.1";
inline constexpr char kDefaultClientLibraryServerAddress[] = "127.0.0.1";

inline constexpr char kPublicCloudHostVariable[] = "SONIVEX_PUBLIC_CLOUD_HOST";
inline constexpr char kPublicVocabHostVariable[] = "SONIVEX_PUBLIC_VOCAB_HOST";
inline constexpr char kDefaultPublicCloudHost[] = "realtime.public-cloud.invalid";
inline constexpr char kDefaultPublicVocabHost[] = "vocab.public-cloud.invalid";
inline constexpr int kPublicCloudPort = 443;

struct HostPort {
  std::string host;  // a name or address; an IPv6 address without its brackets
  int port = 0;
};

// Parses "host", "host:port", "[IPv6]" or "[IPv6]:port"; a missing port is
// `default_port`. A host may hold letters, digits, '-', '.' and '_' (an IPv6 address hex
// digits, ':' and '.'); a port is 1 to 65535. False with the reason otherwise.
bool ParseHostPort(std::string_view text, int default_port, HostPort *out, std::string *error);

// The public cloud real-time host (port 443 unless given). False, with a message naming
// the variable, when SONIVEX_PUBLIC_CLOUD_HOST is malformed.
bool PublicCloudHost(HostPort *out, std::string *error);

// The public vocabulary host as the hot-word client puts it into its addresses: "host"
// or "host:port" (IPv6 in brackets). False, with a message, when malformed.
bool PublicVocabHost(std::string *out, std::string *error);

enum class Credential {
  kCloudAccessKeyId,
  kCloudAccessKeySecret,
  kCloudAppKey,
  kXunfeiAppId,
};

// "CloudAccessKeyId", ... : the key in credentials.ini.
const char *CredentialName(Credential which);
// "SONIVEX_CLOUD_ACCESS_KEY_ID", ...
const char *CredentialVariable(Credential which);

// <settings>/credentials.ini
std::string CredentialsFilePath(const RouteConfig &config = TheRouteConfig());

// The credential from its environment variable, else from the credentials file. Empty
// when it is set in neither or the file is refused; `error` then tells why and how to
// set it. Read at every call, so a changed file counts at the next engine start.
std::string ReadCredential(Credential which, std::string *error,
                           const RouteConfig &config = TheRouteConfig());
