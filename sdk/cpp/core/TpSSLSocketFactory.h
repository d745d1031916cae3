#pragma once

#include <thrift/transport/TSSLSocket.h>

#include <memory>
#include <string>

namespace tidelink::service {

// Makes every TLS socket of the stack on one context: TLS 1.0 up to 1.2
// (TLS 1.3 would ignore the cipher list), security level 0 (OpenSSL
// refuses client certificates over TLS 1.0 at its default level), any
// peer certificate chain accepted. Peers must speak exactly this, so none
// of it is tightened.
//
// Sockets get the factory's server flag and no access manager: the
// library's own createSocket would attach a host-name check that the
// peers' "localhost" certificates cannot pass.
class TpSSLSocketFactory : public apache::thrift::transport::TSSLSocketFactory {
public:
    using TSSLSocket = apache::thrift::transport::TSSLSocket;

    TpSSLSocketFactory();

    std::shared_ptr<TSSLSocket> createSocket() override;
    std::shared_ptr<TSSLSocket> createSocket(std::shared_ptr<THRIFT_SOCKET> interruptListener) override;
    std::shared_ptr<TSSLSocket> createSocket(THRIFT_SOCKET socket) override;
    std::shared_ptr<TSSLSocket> createSocket(THRIFT_SOCKET socket,
                                             std::shared_ptr<THRIFT_SOCKET> interruptListener) override;
    std::shared_ptr<TSSLSocket> createSocket(const std::string& host, int port) override;
    std::shared_ptr<TSSLSocket> createSocket(const std::string& host, int port,
                                             std::shared_ptr<THRIFT_SOCKET> interruptListener) override;

    // The library's verify mode (peer certificate required when the flag
    // is set), then verify_callback in place of chain verification.
    void authenticate(bool required) override;

    SSL_CTX* nativeContext() const noexcept { return ctx_->get(); }

private:
    template <typename... Args>
    std::shared_ptr<TSSLSocket> make(Args&&... args);
};

// The certificate-verify callback of every context: logs and accepts any
// chain. Pinned keys are checked by the handshake transport where a
// service asks for it.
int verify_callback(X509_STORE_CTX* storeContext, void* argument);

} // namespace tidelink::service
