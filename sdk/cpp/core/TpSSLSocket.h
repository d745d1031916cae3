#pragma once

#include <thrift/transport/TSSLSocket.h>

#include <memory>
#include <string>

namespace tidelink::service {

// Every TLS socket of the stack. Made only by TpSSLSocketFactory, which
// gives it no access manager: peer names are never checked.
class TpSSLSocket : public apache::thrift::transport::TSSLSocket {
public:
    using SSLContext = apache::thrift::transport::SSLContext;

    explicit TpSSLSocket(std::shared_ptr<SSLContext> context);
    TpSSLSocket(std::shared_ptr<SSLContext> context, std::shared_ptr<THRIFT_SOCKET> interruptListener);
    TpSSLSocket(std::shared_ptr<SSLContext> context, THRIFT_SOCKET socket);
    TpSSLSocket(std::shared_ptr<SSLContext> context, THRIFT_SOCKET socket,
                std::shared_ptr<THRIFT_SOCKET> interruptListener);
    TpSSLSocket(std::shared_ptr<SSLContext> context, const std::string& host, int port);
    TpSSLSocket(std::shared_ptr<SSLContext> context, const std::string& host, int port,
                std::shared_ptr<THRIFT_SOCKET> interruptListener);

    // Runs the TLS handshake now unless it has run: a peer certificate is
    // needed before the first byte of the head goes out. Throws the
    // library's transport failures (NOT_OPEN on an unconnected socket).
    void completeHandshake();

    // The connection's TLS state; null before the handshake has started.
    SSL* nativeHandle() const noexcept { return ssl_; }

protected:
    // Chain verification is switched off by the factory, so a self-signed
    // peer certificate is not a reason to drop the connection.
    void authorize() override;
};

// True for the verify results a self-signed peer certificate leaves.
bool isAcceptedVerifyResult(long result);

} // namespace tidelink::service
