#pragma once

#include "interfaces/authd/AuthDaemonExternal.h"

#include <memory>

namespace tidelink::base {
class SocketForwardEngine;
}

namespace tidelink::service {

class Authenticator;

// "zove.auth.ex": answers the secret exchanges other devices start with
// this one. Their TLS connections reach it through the forwarding engine,
// whose joined connections give the pads.
class AuthDaemonExternalService : public AuthDaemonExternalIf {
public:
    // Registers its description with the registrar; a registrar that cannot
    // be reached makes construction fail.
    AuthDaemonExternalService(Authenticator& authenticator, std::shared_ptr<tidelink::base::SocketForwardEngine> engine);
    // For tests: no registration, the given description.
    AuthDaemonExternalService(Authenticator& authenticator, std::shared_ptr<tidelink::base::SocketForwardEngine> engine,
                              const Description& description);

    // Judges the request over every joined connection without side effects
    // and answers for the best verified one; nothing verified fails with
    // the last candidate's failure, else "internal auth error".
    void authDevice(ReturnAuthParameters& _return, const AuthParameters& params, const Device& otherDevice) override;

    const Description& description() const { return description_; }

private:
    Description description_;
    Authenticator& authenticator_;
    std::shared_ptr<tidelink::base::SocketForwardEngine> engine_;
};

} // namespace tidelink::service
