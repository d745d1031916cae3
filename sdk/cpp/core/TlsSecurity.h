#pragma once

// Keys and pinned-key checks on a TLS connection of the stack.

#include "sdk/cpp/core/ValidationDataRecord.h"

#include <thrift/transport/TSSLSocket.h>
#include <thrift/transport/TTransport.h>

#include <memory>
#include <string>
#include <utility>

namespace tidelink::service {

using PublicKey = std::shared_ptr<EVP_PKEY>;

// The stack's working folder, where the TLS key files live.
std::string workingFolderPath();

// This platform always has TLS.
bool isSecurityAvailable();

// (local public key, peer public key) of the connection's two certificates;
// a key is null when its certificate is absent. A null socket, or one whose
// handshake has not started, gives two null keys.
std::pair<PublicKey, PublicKey> transport_keys(apache::thrift::transport::TSSLSocket* socket);

// (local public key, peer public key) of the TLS connection under a
// handshake transport and a buffered transport; two null keys, and the
// error line, when there is no TLS socket underneath.
std::pair<PublicKey, PublicKey> transport_keys(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

// Runs the handshake when it has not run yet (its failures pass to the
// caller), then checks the peer certificate against the pinned record.
bool verify(apache::thrift::transport::TSSLSocket* socket, const ValidationDataRecord& record);

} // namespace tidelink::service
