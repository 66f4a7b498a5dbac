/*
 * Sets up OpenSSL for the stream client. The context gets a TLS 1.2 floor, mandatory peer
 * verification and trust anchors. Each connection is told which host name or IP address the server
 * certificate must carry, and after the handshake a verification failure is turned into text.
 * Failures come back as false with a message that includes OpenSSL's oldest queued error.
 */
#include "standins/realtime_sdk/tls_setup.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace morvik::realtime_sdk {

namespace {

// Adds the oldest queued OpenSSL error to the message, then clears the queue so later calls do not
// report stale errors. It always returns false so callers can return its result directly.
bool Refuse(std::string *error, std::string text) {
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += std::string(": ") + buf;
  }
  ERR_clear_error();
  if (error) *error = std::move(text);
  return false;
}

bool IsAddress(const std::string &host) {
  // Sized for an IPv6 address, which also holds an IPv4 one; only the return value is used.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

bool ConfigureTlsClient(SSL_CTX *ctx, std::string *error) {
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    return Refuse(error, "cannot require TLS 1.2");
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const char *ca_file = std::getenv("SONIVEX_CA_FILE");
  if (ca_file && *ca_file) {
    if (SSL_CTX_load_verify_locations(ctx, ca_file, nullptr) != 1) {
      return Refuse(error, std::string("cannot load the CA file ") + ca_file);
    }
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return Refuse(error, "cannot load the system's certificate store");
  }
  return true;
}

bool ConfigureTlsPeer(SSL *ssl, const std::string &host, std::string *error) {
  // An IP literal is checked against the certificate's address entries and gets no server name
  // indication, since SNI carries host names only.
  if (IsAddress(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return Refuse(error, "cannot set the address to verify");
    }
    return true;
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_set1_host(ssl, host.c_str()) != 1) {
    return Refuse(error, "cannot set the host name to verify");
  }
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    return Refuse(error, "cannot set the server name");
  }
  return true;
}

std::string TlsVerifyFailure(SSL *ssl) {
  long result = SSL_get_verify_result(ssl);
  if (result == X509_V_OK) return {};
  return X509_verify_cert_error_string(result);
}

}  // namespace morvik::realtime_sdk
