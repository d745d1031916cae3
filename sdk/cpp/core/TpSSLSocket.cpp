/*
 * Wraps the library's TLS socket so the stack can run the handshake on demand, reach the OpenSSL
 * handle, and keep connections whose only verification complaint is a self-signed certificate. The
 * constructors simply forward to the matching TSSLSocket constructors. authorize runs the
 * library's check and swallows its failure when the recorded verify result is an accepted one.
 */
#include "sdk/cpp/core/TpSSLSocket.h"

#include "sdk/cpp/base/Logger.h"

#include <openssl/x509.h>

namespace {
constexpr char kLogTag[] = "ssock";
} // namespace

namespace tidelink::service {

using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TSSLSocket;

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context) : TSSLSocket(std::move(context)) {}

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context, std::shared_ptr<THRIFT_SOCKET> interruptListener)
    : TSSLSocket(std::move(context), std::move(interruptListener)) {}

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context, THRIFT_SOCKET socket)
    : TSSLSocket(std::move(context), socket) {}

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context, THRIFT_SOCKET socket,
                         std::shared_ptr<THRIFT_SOCKET> interruptListener)
    : TSSLSocket(std::move(context), socket, std::move(interruptListener)) {}

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context, const std::string& host, int port)
    : TSSLSocket(std::move(context), host, port) {}

TpSSLSocket::TpSSLSocket(std::shared_ptr<SSLContext> context, const std::string& host, int port,
                         std::shared_ptr<THRIFT_SOCKET> interruptListener)
    : TSSLSocket(std::move(context), host, port, std::move(interruptListener)) {}

void TpSSLSocket::completeHandshake() {
    // Exposes the library's initializeHandshake to callers outside the socket, such as verify.
    initializeHandshake();
}

bool isAcceptedVerifyResult(long result) {
    return result == X509_V_OK || result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
           result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
}

void TpSSLSocket::authorize() {
    try {
        TSSLSocket::authorize();
    } catch (const TSSLException&) {
        // Without TLS state the result is X509_V_ERR_UNSPECIFIED. That value is not accepted, so
        // the exception is rethrown.
        long result = ssl_ ? SSL_get_verify_result(ssl_) : X509_V_ERR_UNSPECIFIED;
        TPLOGD("SSL_verify_result=[%ld, %s]", result, X509_verify_cert_error_string(result));
        if (!isAcceptedVerifyResult(result)) {
            // Rethrows the original exception unchanged, keeping its type and message.
            throw;
        }
    }
}

} // namespace tidelink::service
