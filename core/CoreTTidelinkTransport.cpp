/*
 * Handshake transport for incoming connections to services on this device. validateClient() runs
 * the base handshake, takes the requested service from the headers, logs the connection and
 * resolves its local address. It then refuses a service hosted here but not reachable from the
 * network, answering exactly as for a service that does not exist. Any tidelink Exception on that
 * path becomes a HandshakeRefusal with code 404 and, except in that hidden-service case, posts
 * ServiceFatal for the service to "main". Two helpers open the associated transport named in the
 * headers and tell whether a hosted service needs authenticated external encryption.
 */
#include "core/CoreTTidelinkTransport.h"

#include "core/HostedServiceLookup.h"
#include "core/MessageableThread.h"
#include "core/ServerHandshakeRules.h"
#include "core/ServiceRouter.h"
#include "core/SystemMessage.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/HandshakeRefusal.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/ConnectionLog.h"
#include "sdk/cpp/core/TTransportManager.h"

using tidelink::base::Exception;
using tidelink::base::getValueOrDefault;

namespace {
constexpr char kLogTag[] = "server";
// What a peer hears of a service that is not here at all.
constexpr char kNotFound[] = "service not found";
constexpr int32_t kAuthenticatedExternalEncryption = tidelink::service::Security::AUTHENTICATED_EXTERNAL_ENCRYPTION;
} // namespace

namespace tidelink::service {

CoreTTidelinkTransport::CoreTTidelinkTransport(std::shared_ptr<TTransport> client)
    : TTidelinkAuthenticatedTransport(1, std::move(client), "", Description(), AuthToken()) {}

CoreTTidelinkTransport::~CoreTTidelinkTransport() = default;

bool CoreTTidelinkTransport::validateClient() {
    // Fires before any check, so the callback also runs for connections that are later refused.
    if (requestReceived_) {
        requestReceived_();
    }
    Description service;
    bool notifyCore = true;
    try {
        if (!TTidelinkTransport::validateClient()) {
            // A false from the base returns false with no refusal and no ServiceFatal; only
            // exceptions take the refusal path.
            return false;
        }
        service = descriptionFromHeaders(*this);
        logConnectionId(kLogTag, this, CONNECTION_INCOMING, service,
                        getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::devUuid, "null"),
                        stackPlatform().localDeviceId(), "");
        ServiceRouter::getInstance().getLocalAddress(service);
        Description hosted;
        // Services not found among the hosted ones pass this check; only hosted services not
        // reachable from the network are refused.
        if (findHostedService(service.sid, hosted) && !ServerHandshakeRules::isReachableFromNetwork(hosted.accessLevel)) {
            // Answered word for word as a service that is not here at all;
            // the core has nothing to deregister.
            notifyCore = false;
            throw Exception(kNotFound);
        }
        return true;
    } catch (const Exception& error) {
        TPLOGW_LIMITED("Rejecting client connection: %s", error.what());
        // service may still be empty here when the base handshake or header parsing threw.
        if (notifyCore) {
            tidelink::base::MessageableThread::postTo(
                "main", new tidelink::base::SystemMessage(tidelink::base::SystemMessage::ServiceFatal, service));
        }
        // Every refusal carries the caught message and 404, so an unreachable hosted service looks
        // the same as an unknown one.
        throw HandshakeRefusal(error.what(), 404);
    }
}

void CoreTTidelinkTransport::openAssociatedTransport() {
    auto type = incomingHeaders_.find(HandshakeHeaderNames::assocTransId);
    if (type != incomingHeaders_.end()) {
        TTransportManager::getAssociatedTransport(type->second);
    }
}

bool CoreTTidelinkTransport::doesServiceNeedAuthenticatedExternalEncryption(const std::string& sid) {
    Description hosted;
    // Every bit of AUTHENTICATED_EXTERNAL_ENCRYPTION must be set; a sid not hosted here answers
    // false.
    return findHostedService(sid, hosted) &&
           (hosted.security & kAuthenticatedExternalEncryption) == kAuthenticatedExternalEncryption;
}

} // namespace tidelink::service
