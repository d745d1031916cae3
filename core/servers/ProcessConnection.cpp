/*
 * Runs the accepting side of the handshake for one client. It wraps the socket in a handshake
 * transport that sends a random label, opens it, reads the requested service from the incoming
 * headers and logs the connection. The calling device is then registered with the service router.
 * The raw client goes to the subclass's bridgeClient together with the label. Any exception
 * outside device registration closes the client quietly instead.
 */
#include "core/servers/ProcessConnection.h"

#include "core/servers/CoreTTidelinkTransport.h"
#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/ConnectionLog.h"
#include "sdk/cpp/core/DirectConnectionInfo.h"
#include "sdk/cpp/core/RouteEndpoint.h"
#include "sdk/cpp/core/SocketNameTable.h"
#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/cpp/core/WSocketFactory.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"
#include "sdk/cpp/core/standin/TCommTransportFactory.h"

#include <thrift/transport/TTransportException.h>

using tidelink::base::randomUppercaseText;

namespace {
constexpr char kLogTag[] = "server";
// The random label is this many uppercase characters; the same label goes into the handshake
// headers and to bridgeClient.
constexpr int32_t kRlabelLength = 8;
} // namespace

namespace tidelink::service {

// close() may itself throw on a broken transport; swallowing it keeps the failure paths from
// throwing a second time.
void ProcessConnection::closeQuietly(const std::shared_ptr<TTransport>& client) {
    try {
        client->close();
    } catch (const std::exception&) {
        // Already broken: nothing is left to release.
    }
}

ProcessConnection::ProcessConnection(bool secure, std::shared_ptr<WTransportFactoryIf> transportFactory)
    : secure_(secure), transportFactory_(std::move(transportFactory)) {}

ProcessConnection::~ProcessConnection() = default;

void ProcessConnection::requestReceived(const std::shared_ptr<TTransport>&) {}

void ProcessConnection::releaseClient(const std::shared_ptr<TTransport>& client) { closeQuietly(client); }

void ProcessConnection::run_handshake(std::shared_ptr<TTransport> client) {
    try {
        auto transport = std::make_shared<CoreTTidelinkTransport>(client);
        const std::string rlabel = randomUppercaseText(kRlabelLength);
        transport->setHeader(HandshakeHeaderNames::rlabel, rlabel);
        transport->onRequestReceived([this, &client] { requestReceived(client); });
        transport->open();

        // Read only after open(), which completes the exchange that fills the incoming headers.
        const Description service = descriptionFromHeaders(*transport);
        logConnectionId(kLogTag, transport.get(), CONNECTION_TRANSFERRING, service,
                        HandshakeHead::requiredHeader(transport->getIncomingHeaders(), HandshakeHeaderNames::devUuid),
                        stackPlatform().localDeviceId(), "");
        // Registration is best effort: a failure here is logged, rate-limited, and the client is
        // still bridged.
        try {
            Device device;
            std::string servicesHash;
            transport->getDeviceInfoFromHeader(*transportFactory_, device, servicesHash);
            ServiceRouter::getInstance().addRecord(device, servicesHash);
        } catch (const std::exception& error) {
            TPLOGW_LIMITED("Could not add record for device from connection : %s. Exception : %s",
                   transport->getConnectionId().c_str(), error.what());
        }
        bridgeClient(service, client, rlabel);
    } catch (const apache::thrift::transport::TTransportException& error) {
        // Closing here means a client whose handshake failed never reaches bridgeClient.
        releaseClient(client);
        TPLOGI_LIMITED("** ProcessConnection(%s)::run handshake() TTransportException: %s", kind(), error.what());
    } catch (const std::exception& error) {
        releaseClient(client);
        TPLOGI_LIMITED("** ProcessConnection(%s)::run handshake() std exception: %s", kind(), error.what());
    }
}

} // namespace tidelink::service
