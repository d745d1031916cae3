#pragma once

// The TLS side of the stack's transports: every TLS socket factory is made
// here, with the process's key and certificate loaded into it.

#include "sdk/cpp/core/TpSSLSocketFactory.h"

#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TSSLSocket.h>

#include <memory>
#include <string>

namespace tidelink::service {

// What the stack's servers offer and accept.
inline constexpr char kTlsCipherList[] = "AES256-SHA";
// What its clients offer, in order of preference: forward-secret AEAD
// suites first, then the one suite that older TVs speak.
inline constexpr char kTlsClientCipherList[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "AES256-SHA";

// A factory for server (true, authenticate) or client sockets. Creates the
// key pair in the working folder first when the key file is missing (once,
// under a process-wide lock). Throws the library's TLS failure when the key
// or certificate cannot be loaded.
std::shared_ptr<TpSSLSocketFactory> SSLSocketFactory(bool server, bool authenticatePeer);

// An unconnected TLS client socket; port as given.
std::shared_ptr<apache::thrift::transport::TSSLSocket> makeSecureClientSocket(const std::string& host, int port,
                                                                                bool authenticatePeer);

// A TLS listening socket on every address of the port (both families
// where the host has IPv6).
std::shared_ptr<apache::thrift::transport::TServerTransport> makeSecureServerSocket(int port, bool authenticatePeer);

} // namespace tidelink::service
