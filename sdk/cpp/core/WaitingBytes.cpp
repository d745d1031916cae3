#include "sdk/cpp/core/WaitingBytes.h"

#include "sdk/cpp/core/TpSSLSocket.h"

#include <thrift/transport/TSSLSocket.h>
#include <thrift/transport/TSocket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

namespace tidelink::service {

namespace {

// Decrypted bytes only: SSL_peek of what is pending never touches the socket.
size_t peekDecrypted(const TpSSLSocket& socket, uint8_t* buffer, size_t limit) {
    SSL* ssl = socket.nativeHandle();
    if (!ssl) {
        return 0;
    }
    const int pending = SSL_pending(ssl);
    if (pending <= 0) {
        return 0;
    }
    const int wanted = static_cast<int>(std::min<size_t>(limit, static_cast<size_t>(pending)));
    const int peeked = SSL_peek(ssl, buffer, wanted);
    if (peeked <= 0) {
        ERR_clear_error();
        return 0;
    }
    return static_cast<size_t>(peeked);
}

// A failure here is left for the next read to report.
size_t peekReceived(apache::thrift::transport::TSocket& socket, uint8_t* buffer, size_t limit) {
    const ssize_t peeked = ::recv(socket.getSocketFD(), buffer, limit, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 ? static_cast<size_t>(peeked) : 0;
}

} // namespace

WaitingBytes::WaitingBytes(TTransport& transport, size_t limit) : transport_(transport) {
    limit = std::min<size_t>(limit, INT_MAX);
    if (limit == 0) {
        return;
    }
    uint32_t lent = 1;
    if (const uint8_t* buffered = transport.borrow(nullptr, &lent)) {
        data_ = buffered;
        size_ = std::min<size_t>(lent, limit);
        borrowed_ = true;
        return;
    }
    // A TLS socket's kernel bytes are ciphertext: only our own TLS socket
    // lends its decrypted ones.
    if (auto* tls = dynamic_cast<apache::thrift::transport::TSSLSocket*>(&transport)) {
        if (auto* ours = dynamic_cast<TpSSLSocket*>(tls)) {
            copy_.resize(limit);
            size_ = peekDecrypted(*ours, copy_.data(), limit);
        }
    } else if (auto* socket = dynamic_cast<apache::thrift::transport::TSocket*>(&transport)) {
        copy_.resize(limit);
        size_ = peekReceived(*socket, copy_.data(), limit);
    }
    data_ = copy_.data();
}

void WaitingBytes::take(size_t count) {
    count = std::min(count, size_);
    if (count == 0) {
        return;
    }
    if (borrowed_) {
        transport_.consume(static_cast<uint32_t>(count));
        return;
    }
    // They are already there: the read returns at once.
    transport_.readAll(copy_.data(), static_cast<uint32_t>(count));
}

} // namespace tidelink::service
