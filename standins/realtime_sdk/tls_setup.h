// TLS settings of the stream: the peer is always verified, by name or address.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace morvik::realtime_sdk {

// TLS 1.2 or later, peer verification required, trust anchors from the CA file named by
// SONIVEX_CA_FILE when that is set and not empty, else from the system's store.
bool ConfigureTlsClient(SSL_CTX *ctx, std::string *error);

// Server name indication for a host name, and the name or IP address that the server's
// certificate must carry.
bool ConfigureTlsPeer(SSL *ssl, const std::string &host, std::string *error);

// Why verification of the server's certificate failed, or empty when it did not.
std::string TlsVerifyFailure(SSL *ssl);

}  // namespace morvik::realtime_sdk
