/*
 * Configures one OpenSSL context for all of the stack's TLS sockets and builds TpSSLSocket
 * instances on it. OpenSSL is set up by a once-only call made inside the base factory's
 * initialiser. The constructor then fixes the protocol range and security level. Every
 * createSocket overload funnels through make, and authenticate installs verify_callback after the
 * library's own setup.
 */
#include "sdk/cpp/core/TpSSLSocketFactory.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/TpSSLSocket.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace {
constexpr char kLogTag[] = "ssock";

using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::TSSLSocketFactory;

// OpenSSL is set up once for the process and never torn down: left to
// itself the library would clean OpenSSL up whenever its last factory went
// away, under sockets that still live.
apache::thrift::transport::SSLProtocol initializeOpenSslOnce() {
    static std::once_flag once;
    // call_once makes concurrent first constructions initialise OpenSSL exactly once; later calls
    // only return the protocol.
    std::call_once(once, [] {
        // Runs as part of the base-class initialiser's argument, so it takes effect before the
        // base factory constructor runs.
        TSSLSocketFactory::setManualOpenSSLInitialization(true);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    });
    return SSLTLS;
}

} // namespace

namespace tidelink::service {

TpSSLSocketFactory::TpSSLSocketFactory() : TSSLSocketFactory(initializeOpenSslOnce()) {
    SSL_CTX* context = ctx_->get();
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_security_level(context, 0);
}

template <typename... Args>
std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::make(Args&&... args) {
    auto socket = std::make_shared<TpSSLSocket>(ctx_, std::forward<Args>(args)...);
    // Copies the factory's role, so the socket handshakes as server or client just as the factory
    // was configured.
    socket->server(server());
    return socket;
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket() {
    return make();
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket(
    std::shared_ptr<THRIFT_SOCKET> interruptListener) {
    return make(std::move(interruptListener));
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket(THRIFT_SOCKET socket) {
    return make(socket);
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket(
    THRIFT_SOCKET socket, std::shared_ptr<THRIFT_SOCKET> interruptListener) {
    return make(socket, std::move(interruptListener));
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket(const std::string& host, int port) {
    return make(host, port);
}

std::shared_ptr<TpSSLSocketFactory::TSSLSocket> TpSSLSocketFactory::createSocket(
    const std::string& host, int port, std::shared_ptr<THRIFT_SOCKET> interruptListener) {
    return make(host, port, std::move(interruptListener));
}

void TpSSLSocketFactory::authenticate(bool required) {
    TPLOGD("%s authenticate_peer=%d", server() ? "server" : "client", required ? 1 : 0);
    TSSLSocketFactory::authenticate(required);
    // The verify mode set by the library stays in force. This callback replaces OpenSSL's chain
    // checking for every socket on the context.
    SSL_CTX_set_cert_verify_callback(ctx_->get(), verify_callback, this);
}

int verify_callback(X509_STORE_CTX* storeContext, void* /*argument*/) {
    TPLOGD("cert verify disabled %s", X509_verify_cert_error_string(X509_STORE_CTX_get_error(storeContext)));
    // Returning 1 reports any chain as verified; the logged text is whatever error the store
    // context holds at that moment.
    return 1;
}

} // namespace tidelink::service
