#pragma once

#include "interfaces/core/core_types.h"
#include "interfaces/authrecords/authrecords_types.h"
#include "sdk/cpp/core/TTidelinkTransport.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tidelink::service {

// The handshake transport with connection tokens. A connection this device
// opens sends its token in the request head; a connection it accepts has
// the presented token judged and answers 200 or 401 accordingly.
class TTidelinkAuthenticatedTransport : public TTidelinkTransport {
public:
    // Judges a presented token for (sid, calling device, service version).
    using TokenChecker =
        std::function<AuthResult(const AuthToken& token, const std::string& sid, const std::string& otherDevice,
                                 int32_t serviceVersion)>;

    // role: 0 for a connection this device opens, 1 for an accepted one.
    TTidelinkAuthenticatedTransport(int role, std::shared_ptr<TTransport> socket, const std::string& channel,
                                    const Description& target, const AuthToken& token);
    ~TTidelinkAuthenticatedTransport() override;

    // Reads and checks the request, judges its token and answers. A refused
    // client (a status above 299) has had its answer and then makes this
    // throw TTransportException, so the accept server drops it.
    void serverHandshake() override;
    // (status, reason) of the response head.
    std::pair<int32_t, std::string> authenticate();
    virtual AuthResult checkToken(const AuthToken& token);
    virtual void openAssociatedTransport();

    // Server role: the token that passed the check, else the empty token.
    const AuthToken& token() const { return token_; }

    // Installed by the authentication layer. Until then a connection is
    // judged without a token: services that need none pass, others get 401.
    static void installTokenChecker(TokenChecker checker);

    // Told, on a connection this device opened, that the peer refused the
    // token as unknown or invalid: the peer lost the pairing.
    using TokenRefusedHandler = std::function<void(const std::string& peerUuid)>;
    static void installTokenRefusedHandler(TokenRefusedHandler handler);

    // The headers a client sends for its token.
    static HeaderMap tokenHeaders(const AuthToken& token, const Description& target);

protected:
    void onHandshakeRefused(int32_t code, const std::string& reason) override;

private:
    AuthToken token_;
};

} // namespace tidelink::service
