/*
 * Adds device-token authentication to the Tidelink transport handshake. A client transport sends
 * its AuthToken as headers built by tokenHeaders. A server transport reads the peer's headers in
 * serverHandshake, gets a verdict through authenticate and checkToken, and answers with the status
 * and reason that ServerHandshakeRules give for it. The token checker and the refused handler are
 * process-wide hooks: each is replaced under one mutex and copied out before use, so it runs
 * without the lock held.
 */
#include "core/TTidelinkAuthenticatedTransport.h"

#include "core/HostedServiceLookup.h"
#include "core/ServerHandshakeRules.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/HandshakeRefusal.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/thrift/core/AuthTokenInitializer.h"

#include <thrift/transport/TTransportException.h>

#include <mutex>

namespace {
constexpr char kLogTag[] = "twa";
// Access-level bit that, when set on the target, adds verified data to the outgoing token headers.
constexpr int32_t kDovava = tidelink::service::AccessLevel::DOVAVA;

using apache::thrift::transport::TTransportException;
using tidelink::service::HandshakeHeaderNames;
using tidelink::service::TTidelinkAuthenticatedTransport;
using tidelink::base::getValueOrDefault;
using tidelink::base::hashForLog;
using tidelink::base::parseInt;
using tidelink::base::parseInt64;
using tidelink::base::toDecimal;
using tidelink::base::Exception;

// The secret never goes into a log line; its keyed hash tells tokens apart.
std::string tokenLogText(const tidelink::service::AuthToken& token) {
    return "{nonce=" + toDecimal(token.nonce) + ", hashedSecret=" + hashForLog(token.hashedSecret) + "}";
}

// Allocated once and never freed, so the hooks stay usable for calls made during static
// destruction; this one mutex guards both the checker and the refused handler.
std::mutex& checkerMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

TTidelinkAuthenticatedTransport::TokenChecker& installedChecker() {
    static auto* checker = new TTidelinkAuthenticatedTransport::TokenChecker();
    return *checker;
}

TTidelinkAuthenticatedTransport::TokenRefusedHandler& installedRefusedHandler() {
    static auto* handler = new TTidelinkAuthenticatedTransport::TokenRefusedHandler();
    return *handler;
}

} // namespace

namespace tidelink::service {

// Only role 1 sets the base transport's first flag. The token is logged by nonce and hash only,
// and its headers are added to this transport's handshake headers.
TTidelinkAuthenticatedTransport::TTidelinkAuthenticatedTransport(int role, std::shared_ptr<TTransport> socket,
                                                                 const std::string& channel, const Description& target,
                                                                 const AuthToken& token)
    : TTidelinkTransport(role == 1, std::move(socket), channel), token_(token) {
    TPLOGI("TTidelinkAuthenticatedTransport(token=%s)", tokenLogText(token_).c_str());
    setTargetService(target);
    addHeaders(tokenHeaders(token_, target));
}

TTidelinkAuthenticatedTransport::~TTidelinkAuthenticatedTransport() = default;

HeaderMap TTidelinkAuthenticatedTransport::tokenHeaders(const AuthToken& token, const Description& target) {
    HeaderMap headers;
    // A token without a hashed secret adds no headers at all, so the server side treats the
    // connection as unauthenticated.
    if (token.hashedSecret.empty()) {
        return headers;
    }
    headers[HandshakeHeaderNames::devToken] = token.hashedSecret;
    headers[HandshakeHeaderNames::devNonce] = toDecimal(token.nonce);
    // Verified data goes only to a target whose access level has the kDovava bit and whose sid is
    // set; a target with the bit but an empty sid gets just the token and nonce.
    if ((target.accessLevel & kDovava) != 0 && !target.sid.empty()) {
        headers[HandshakeHeaderNames::devVeriData] = makeVerifiedData(target.sid);
    }
    return headers;
}

// An empty function makes checkToken fall back to the hosted-service verdict.
void TTidelinkAuthenticatedTransport::installTokenChecker(TokenChecker checker) {
    std::lock_guard<std::mutex> lock(checkerMutex());
    installedChecker() = std::move(checker);
}

// An empty function means refusals are not reported.
void TTidelinkAuthenticatedTransport::installTokenRefusedHandler(TokenRefusedHandler handler) {
    std::lock_guard<std::mutex> lock(checkerMutex());
    installedRefusedHandler() = std::move(handler);
}

void TTidelinkAuthenticatedTransport::onHandshakeRefused(int32_t code, const std::string& reason) {
    const ServerHandshakeRules::Answer invalid = ServerHandshakeRules::answerFor(AuthResultCode::INVALID_AUTHORIZATION_RECORD);
    const ServerHandshakeRules::Answer unknown = ServerHandshakeRules::answerFor(AuthResultCode::NO_AUTHORIZATION_RECORD);
    // A lost pairing needs status and reason both equal to the rules' answer for an invalid or a
    // missing record; a matching status with any other reason does not count.
    const bool lostPairing = (code == invalid.status && reason == invalid.reason) ||
                             (code == unknown.status && reason == unknown.reason);
    // Only a client that presented a token reports the refusal; server transports and tokenless
    // clients ignore it.
    if (server_ || !lostPairing || token_.hashedSecret.empty()) {
        return;
    }
    // The handler is copied under the lock and called after the lock is released. A handler that
    // installs a new hook therefore does not deadlock on the non-recursive mutex.
    TokenRefusedHandler handler;
    {
        std::lock_guard<std::mutex> lock(checkerMutex());
        handler = installedRefusedHandler();
    }
    if (handler) {
        handler(remoteDeviceUuid_);
    }
}

// Runs the server side of one handshake. The connection id and channel from the request are
// applied before any check. A TTidelinkTransportError still sends a response carrying the
// refusal's own status, and any other base Exception sends 400. Both are then rethrown as
// transport exceptions.
void TTidelinkAuthenticatedTransport::serverHandshake() {
    int32_t status = 0;
    std::string reason;
    try {
        std::string request;
        requestProtocol_->readString(request);
        parseRequest(request);
        TPLOGD_LIMITED("request recv'd: %s", HandshakeHead::logText(request).c_str());
        setConnectionId(getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::connectionId, ""));
        updateChannelFromHeaders();
        if (incomingHeaders_.count(HandshakeHeaderNames::svcUuid) == 0 ||
            incomingHeaders_.count(HandshakeHeaderNames::devUuid) == 0) {
            // No verdict can be had for nobody: refused as a device without
            // a record would be.
            TPLOGW_LIMITED("Malformed headers. Service/Device absent");
            const ServerHandshakeRules::Answer refusal =
                ServerHandshakeRules::answerFor(AuthResultCode::NO_AUTHORIZATION_RECORD);
            throw HandshakeRefusal(refusal.reason, refusal.status);
        }
        if (!validateClient()) {
            TPLOGW_LIMITED("fail to parse client request: %s", HandshakeHead::logText(request).c_str());
            throw TTransportException(TTransportException::UNKNOWN, "invalid client request");
        }
        std::tie(status, reason) = authenticate();
        // Statuses above 299 are only logged here; acceptance is decided by isAccepted after the
        // response has gone out.
        if (status > 299) {
            TPLOGW_LIMITED("client handshake rejected: %s", reason.c_str());
        }
        openAssociatedTransport();
    } catch (const TTidelinkTransportError& error) {
        sendResponse(HandshakeRefusal::statusOf(error), error.what());
        throw TTransportException(TTransportException::UNKNOWN, std::string("client handshake failed: ") + error.what());
    } catch (const Exception& error) {
        sendResponse(400, "Bad Request");
        throw TTransportException(TTransportException::UNKNOWN, std::string("client handshake failed: ") + error.what());
    }
    sendResponse(status, reason);
    if (!ServerHandshakeRules::isAccepted(status)) {
        throw TTransportException(TTransportException::UNKNOWN, "client handshake rejected: " + reason);
    }
}

// The presented token is built only when both the nonce and token headers exist. If either is
// missing, an empty token is still checked, so the checker decides what unauthenticated clients
// get. For example, nonce "42" and token "ab" give {nonce=42, hashedSecret="ab"}.
std::pair<int32_t, std::string> TTidelinkAuthenticatedTransport::authenticate() {
    AuthToken presented = emptyAuthToken();
    auto nonce = incomingHeaders_.find(HandshakeHeaderNames::devNonce);
    auto secret = incomingHeaders_.find(HandshakeHeaderNames::devToken);
    if (nonce != incomingHeaders_.end() && secret != incomingHeaders_.end()) {
        presented.nonce = parseInt64(nonce->second);
        presented.hashedSecret = secret->second;
        auto data = incomingHeaders_.find(HandshakeHeaderNames::devVeriData);
        if (data != incomingHeaders_.end()) {
            presented.__set_verifiedData(data->second);
        }
    } else {
        TPLOGI("token missing - unauthenticated client connection");
    }
    AuthResult result = checkToken(presented);
    ServerHandshakeRules::Answer answer = ServerHandshakeRules::answerFor(result.result);
    // Only a successful check replaces the transport's token with the presented one; any other
    // verdict keeps the old token.
    if (result.result == AuthResultCode::SUCCESS) {
        token_ = presented;
    }
    return {answer.status, answer.reason};
}

AuthResult TTidelinkAuthenticatedTransport::checkToken(const AuthToken& token) {
    TPLOGI("Checking token=%s", tokenLogText(token).c_str());
    // The handshake refused a head without either id before it got here.
    const std::string sid = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::svcUuid, "");
    const std::string device = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::devUuid, "");
    const int32_t version = HandshakeHead::serviceVersionOf(incomingHeaders_);
    TokenChecker checker;
    {
        std::lock_guard<std::mutex> lock(checkerMutex());
        checker = installedChecker();
    }
    // An installed checker decides on its own. Without one, a hosted service with the requested
    // sid yields the verdict for its access level, and an unknown sid yields
    // NO_AUTHORIZATION_RECORD.
    if (checker) {
        return checker(token, sid, device, version);
    }
    Description hosted;
    AuthResult result;
    result.result = findHostedService(sid, hosted)
                        ? ServerHandshakeRules::verdictWithoutTokenService(hosted.accessLevel)
                        : static_cast<int32_t>(AuthResultCode::NO_AUTHORIZATION_RECORD);
    return result;
}

void TTidelinkAuthenticatedTransport::openAssociatedTransport() {
    TPLOGW("This function from TTidelinkAuthenticatedTransport should not be called");
}

} // namespace tidelink::service
