/*
 * Answers the external auth service's authDevice requests as the responder of the secret exchange.
 * A request is evaluated once per transport the forward engine holds for the registered sid, each
 * with pads made from that connection's own and peer public keys. The best evaluation that
 * verified a level goes to Authenticator::answer, which alone stores anything. When none verifies,
 * the last authentication error, or a generic one, is thrown back.
 */
#include "core/AuthDaemonExternalService.h"

#include "core/Authenticator.h"
#include "core/SocketForwardEngine.h"
#include "interfaces/registrar/Registrar.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/thrift/core/AuthRecordPrinters.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

namespace {
constexpr char kLogTag[] = "authd.ex";
constexpr char kPrefix[] = "AuthenticationException: ";

// Base64 of the pad the base library derives from one public key and the shared pad text.
std::string base64Pad(EVP_PKEY* key, const std::string& padText) {
    const std::string pad = tidelink::base::makePad(key, padText);
    return tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(pad.data()), pad.size());
}

// Strips the prefix once, so a message rethrown as a new AuthenticationException does not carry it
// twice; other texts pass unchanged.
std::string withoutPrefix(const std::string& text) {
    const std::string prefix = kPrefix;
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}
} // namespace

namespace tidelink::service {

AuthDaemonExternalService::AuthDaemonExternalService(Authenticator& authenticator,
                                                     std::shared_ptr<tidelink::base::SocketForwardEngine> engine)
    : description_(getAuthExternalDescription()), authenticator_(authenticator), engine_(std::move(engine)) {
    // The registrar's returned description replaces the built one, so the sid used later to find
    // transports is the registered one.
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
    Description registered;
    registrar->registerService(registered, description_, {});
    description_ = registered;
}

// Uses the description as given; nothing is registered.
AuthDaemonExternalService::AuthDaemonExternalService(Authenticator& authenticator,
                                                     std::shared_ptr<tidelink::base::SocketForwardEngine> engine,
                                                     const Description& description)
    : description_(description), authenticator_(authenticator), engine_(std::move(engine)) {}

void AuthDaemonExternalService::authDevice(ReturnAuthParameters& _return, const AuthParameters& params,
                                           const Device& otherDevice) {
    TPLOGI("authDevice dev=[%s], params=[%s]", toString(otherDevice).c_str(), toString(params).c_str());
    // Thrown when no candidate verified and none threw, which also covers an empty candidate list
    // or a missing engine.
    std::string pending = "internal auth error";
    std::vector<std::shared_ptr<apache::thrift::transport::TTransport>> candidates;
    if (engine_) {
        candidates = engine_->getTransportsForService(description_.sid);
    }
    // Only the connection that carries this request gives pads under which
    // its secrets verify; the others are judged and forgotten.
    bool found = false;
    Authenticator::Evaluation best;
    Authenticator::Pads bestPads;
    const std::string padText = authenticator_.sharedValues().padText;
    for (const auto& candidate : candidates) {
        Authenticator::Pads pads;
        // Pad roles mirror the initiator's: the peer's key gives the initiator pad, this side's
        // key the responder pad. A transport without both keys leaves empty pads, which evaluate
        // rejects by throwing.
        auto [ownKey, peerKey] = transport_keys(candidate);
        if (ownKey && peerKey) {
            pads.initiator = base64Pad(peerKey.get(), padText);
            pads.responder = base64Pad(ownKey.get(), padText);
        }
        try {
            Authenticator::Evaluation evaluation = authenticator_.evaluate(params, pads);
            // Strictly greater keeps the first of equally granting candidates; an evaluation that
            // verifies nothing is skipped and leaves pending as it was.
            if (!evaluation.verified.empty() && (!found || evaluation.granted > best.granted)) {
                best = std::move(evaluation);
                bestPads = std::move(pads);
                found = true;
            }
        } catch (const AuthenticationException& error) {
            // Only the last error's message survives, and only if no candidate is found.
            pending = withoutPrefix(error.what());
        }
    }
    if (!found) {
        throw AuthenticationException(pending);
    }
    // The winning candidate's pads key the returned level secrets, so the answer only verifies
    // over that connection.
    _return = authenticator_.answer(params, otherDevice, bestPads, best);
    TPLOGI("authDevice return=[%s]", toString(_return).c_str());
}

} // namespace tidelink::service
