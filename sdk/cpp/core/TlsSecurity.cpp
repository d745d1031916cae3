/*
 * Reads the two public keys of a TLS connection and checks the peer certificate against a pinned
 * record. Every path reaches the OpenSSL handle through a dynamic_cast to TpSSLSocket, so a plain
 * library TSSLSocket gives null keys or false. The transport overload removes one handshake
 * wrapper, then hands the socket found beneath it to the socket overload.
 */
#include "sdk/cpp/core/TlsSecurity.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/TpSSLSocket.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {
constexpr char kLogTag[] = "security";

// Lets Certificate drop the reference that SSL_get1_peer_certificate adds, on every return path.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;

tidelink::service::PublicKey keyOf(X509* certificate) {
    if (!certificate) {
        return nullptr;
    }
    // X509_get_pubkey hands back its own reference, which the shared pointer frees with
    // EVP_PKEY_free.
    return tidelink::service::PublicKey(X509_get_pubkey(certificate), EVP_PKEY_free);
}

SSL* sslOf(apache::thrift::transport::TSSLSocket* socket) {
    // A null socket or a socket of another TSSLSocket type gives a null handle, just as a
    // handshake that has not started does.
    auto* ours = dynamic_cast<tidelink::service::TpSSLSocket*>(socket);
    return ours ? ours->nativeHandle() : nullptr;
}

} // namespace

namespace tidelink::service {

std::string workingFolderPath() {
    return stackPlatform().workingFolder();
}

bool isSecurityAvailable() {
    return true;
}

std::pair<PublicKey, PublicKey> transport_keys(apache::thrift::transport::TSSLSocket* socket) {
    SSL* ssl = sslOf(socket);
    if (!ssl) {
        TPLOGE("SSL transport has no public keys");
        return {};
    }
    Certificate peer(SSL_get1_peer_certificate(ssl));
    // SSL_get_certificate keeps ownership of the local certificate.
    return {keyOf(SSL_get_certificate(ssl)), keyOf(peer.get())};
}

bool verify(apache::thrift::transport::TSSLSocket* socket, const ValidationDataRecord& record) {
    auto* ours = dynamic_cast<TpSSLSocket*>(socket);
    if (!ours) {
        TPLOGE("SSL transport has no public keys");
        return false;
    }
    // Must come before the certificate read, since nativeHandle is null until the handshake has
    // started.
    ours->completeHandshake();
    TPLOGD("this->ssl_ = %p", static_cast<void*>(ours->nativeHandle()));
    bool result = false;
    Certificate peer(SSL_get1_peer_certificate(ours->nativeHandle()));
    if (!peer) {
        TPLOGW("Peer certificate is not available");
    } else {
        result = ValidationDataRecord::verify(record, peer.get());
    }
    TPLOGD("Verify result=%d", result ? 1 : 0);
    return result;
}

std::pair<PublicKey, PublicKey> transport_keys(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport) {
    std::shared_ptr<apache::thrift::transport::TTransport> inner = transport;
    // Only one wrapper layer is removed; any other transport passes through unchanged.
    if (auto handshake = std::dynamic_pointer_cast<TTidelinkTransportBase>(inner)) {
        inner = handshake->getInnerTransport();
    }
    // getSSLSocket looks through a buffered transport.
    return transport_keys(TTidelinkTransport::getSSLSocket(inner).get());
}

} // namespace tidelink::service
