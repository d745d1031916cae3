/*
 * Runs the HTTP-style handshake that opens each connection before any calls travel over it. A
 * client opens the underlying transport and checks the server's certificate when the target
 * service needs it. It then writes a request head from the outgoing headers, reads the response
 * head and fails on a non-2xx status. A server reads the request head, takes the connection id and
 * channel from it, checks the client's certificate when the local service needs it, and answers
 * with a status. Outgoing headers must be set before open(); incoming headers, the channel and the
 * connection id carry state from one step to the next.
 */
#include "sdk/cpp/core/TTidelinkTransport.h"

#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/DeviceValidationCache.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/HandshakeRefusal.h"
#include "sdk/cpp/core/LocalServiceDirectory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/cpp/core/WTransportFactoryIf.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <mutex>
#include <random>
#include <sstream>

namespace {
constexpr char kLogTag[] = "tw";
// A bit mask: needsAuthenticatedPeer requires all of its bits. For example, security 11 & 9 = 9
// passes, while 8 & 9 = 8 fails.
constexpr int32_t kAuthenticatedExternalEncryption = 9;
// On this channel certificate verification is skipped, on the client against channel_ and on the
// server against localChannel_.
constexpr char kCloudChannel[] = "cloud";

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using tidelink::service::HandshakeHeaderNames;
using tidelink::base::getValueOrDefault;
using tidelink::base::hashForLog;
using tidelink::base::parseInt;

// A private generator: re-seeding the process-wide random() would make the
// other random values of the process predictable.
int drawConnectionNumber() {
    // Heap objects that are never deleted, so connections made during static destruction still
    // find them. The lock is needed because mt19937 is not safe to share between threads.
    static std::mutex* mutex = new std::mutex();
    static std::mt19937* engine = new std::mt19937(std::random_device{}());
    std::lock_guard<std::mutex> lock(*mutex);
    // The range 0..8191 is inclusive, so ids run from "ios_0" to "ios_8191" and can repeat across
    // connections.
    return std::uniform_int_distribution<int>(0, 8191)(*engine);
}

// Removes at most one TBufferedTransport layer. Any other wrapper is returned unchanged, so the
// TSocket and TSSLSocket casts below fail through it.
std::shared_ptr<TTransport> unbuffered(const std::shared_ptr<TTransport>& transport) {
    if (auto buffered = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(transport)) {
        return buffered->getUnderlyingTransport();
    }
    return transport;
}

// The socket's own description: host and port, or its path.
std::string socketDescription(const std::shared_ptr<TTransport>& transport) {
    // Anything other than a TSocket is described as "?". A set path means a unix socket; otherwise
    // the result is host:port.
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(unbuffered(transport));
    if (!socket) {
        return "?";
    }
    if (!socket->getPath().empty()) {
        return socket->getPath();
    }
    std::ostringstream out;
    // The classic locale keeps the port from being grouped, for example "1,234" instead of "1234".
    out.imbue(std::locale::classic());
    out << socket->getHost() << ':' << socket->getPort();
    return out.str();
}

bool needsAuthenticatedPeer(int32_t security) {
    return (security & kAuthenticatedExternalEncryption) == kAuthenticatedExternalEncryption;
}

// Every handshake failure reaches the caller of open() as a TTransportException of type UNKNOWN
// carrying this message.
[[noreturn]] void failOpen(const std::string& message) {
    throw TTransportException(TTransportException::UNKNOWN, message);
}

} // namespace

namespace tidelink::service {

TTidelinkTransport::TTidelinkTransport(bool server, std::shared_ptr<TTransport> transport, const std::string& channel)
    : TTidelinkTransport(server, std::move(transport), channel,
                         std::make_shared<TTidelinkHTTPRequestProtocolFactory>(),
                         std::make_shared<TTidelinkHTTPResponseProtocolFactory>()) {}

// Both protocols wrap transport_, not the parameter, because the parameter was moved into the base
// before these initialisers run. channel_ may later take the peer's header value, while
// localChannel_ keeps the value given here.
TTidelinkTransport::TTidelinkTransport(bool server, std::shared_ptr<TTransport> transport, const std::string& channel,
                                       std::shared_ptr<TProtocolFactory> requestProtocolFactory,
                                       std::shared_ptr<TProtocolFactory> responseProtocolFactory)
    : TTidelinkTransportBase(std::move(transport)),
      server_(server),
      requestProtocol_(requestProtocolFactory->getProtocol(transport_)),
      responseProtocol_(responseProtocolFactory->getProtocol(transport_)),
      connectionId_(TTidelinkTransport::generateConnectionId()),
      channel_(channel),
      localChannel_(channel) {
    TPLOGD("ctor: %s transport=%s, prot=%s", server_ ? "server" : "client", isSecure() ? "encrypted" : "plaintext",
           "?");
}

void TTidelinkTransport::open() {
    const std::string description =
        std::string(server_ ? "server" : "client") + " transport = " + socketDescription(transport_);
    TPLOGI("open[%s]", hashForLog(description).c_str());
    // Only the client connects here; a server transport is used as it was handed in.
    if (!server_) {
        transport_->open();
    }
    handshake();
}

void TTidelinkTransport::handshake() {
    const char* side = server_ ? "server" : "client";
    TPLOGD("%s handshake started", side);
    if (server_) {
        serverHandshake();
    } else {
        clientHandshake();
    }
    TPLOGD("%s handshake done", side);
}

// emplace keeps names that are already present, so a header set to "a" stays "a" after addHeaders
// brings "b"; setHeader overwrites instead.
void TTidelinkTransport::addHeaders(const HeaderMap& headers) {
    for (const auto& [name, value] : headers) {
        outgoingHeaders_.emplace(name, value);
    }
}

void TTidelinkTransport::setHeader(const std::string& name, const std::string& value) {
    outgoingHeaders_[name] = value;
}

// True only when the socket under at most one buffering layer is a TSSLSocket.
bool TTidelinkTransport::isSecure() const {
    return getSSLSocket(transport_) != nullptr;
}

std::shared_ptr<apache::thrift::transport::TSSLSocket> TTidelinkTransport::getSSLSocket(
    const std::shared_ptr<TTransport>& transport) {
    return std::dynamic_pointer_cast<TSSLSocket>(unbuffered(transport));
}

std::string TTidelinkTransport::writeRequestHead() const {
    return HandshakeHead::requestHead(outgoingHeaders_);
}

std::string TTidelinkTransport::writeResponseHead(int32_t code, const std::string& reason) const {
    return HandshakeHead::responseHead(code, reason, outgoingHeaders_);
}

void TTidelinkTransport::writeHeaders(std::ostream& out) const {
    HandshakeHead::writeHeaders(out, outgoingHeaders_);
}

// The parse helpers store the head's headers in incomingHeaders_, where the channel, connection id
// and validation steps read them.
std::string TTidelinkTransport::parseRequest(const std::string& head) {
    return HandshakeHead::parseRequest(head, incomingHeaders_);
}

int32_t TTidelinkTransport::parseResponseCode(const std::string& head) {
    return HandshakeHead::parseResponseCode(head, incomingHeaders_);
}

StatusLine TTidelinkTransport::parseResponse(const std::string& head) {
    return HandshakeHead::parseResponse(head, incomingHeaders_);
}

void TTidelinkTransport::parseHeaders(std::istream& in) {
    HandshakeHead::parseHeaders(in, incomingHeaders_);
}

// An absent or empty channel header keeps the current channel.
void TTidelinkTransport::updateChannelFromHeaders() {
    std::string received = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::channel, "");
    if (!received.empty()) {
        channel_ = received;
    }
}

// On the server this id lasts only until the client's connection-id header replaces it.
std::string TTidelinkTransport::generateConnectionId() {
    return "ios_" + std::to_string(drawConnectionNumber());
}

void TTidelinkTransport::clientHandshake() {
    // Validation runs before any byte is written, so a rejected server never sees a request.
    if (!validateServer()) {
        static constexpr char kMessage[] = "Client rejected handshake: Server certificate validation failed";
        TPLOGE("%s", kMessage);
        failOpen(kMessage);
    }

    const std::string request = writeRequestHead();
    requestProtocol_->writeString(request);
    // Without the flush a buffered request could stay unsent while the read below waits for an
    // answer.
    transport_->flush();
    TPLOGD("client's request: %s", HandshakeHead::logText(request).c_str());

    std::string response;
    responseProtocol_->readString(response);
    const int32_t code = parseResponseCode(response);
    TPLOGD("server's response: %s", HandshakeHead::logText(response).c_str());

    // Any code outside 200..299 fails open(), for example the server's 401 after a failed
    // certificate check. onHandshakeRefused is told first.
    if (code < 200 || code > 299) {
        StatusLine status = parseResponse(response);
        TPLOGW("client handshake for connection id: %s failed: %d %s", connectionId_.c_str(), code,
               status.reason.c_str());
        onHandshakeRefused(code, status.reason);
        failOpen("Server rejected handshake: " + status.reason + " for connection id: " + connectionId_);
    }

    updateChannelFromHeaders();

    // When this side asked for an app connection, even a 2xx answer fails unless it carries the
    // connection info.
    if (outgoingHeaders_.count(HandshakeHeaderNames::appConn) != 0) {
        std::string info = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::appConnInfo, "");
        if (info.empty()) {
            failOpen("Did not get the direct connection info.");
        }
        appConnectionInfo_ = info;
    }
}

// Starts as 200 "Accepted". A TTidelinkTransportError thrown while reading or checking becomes its
// mapped status with its message as the reason; a failed certificate check gives 401 "Fail". Other
// exception types leave without any response. After a refusal this method still returns normally,
// so the server's open() succeeds and only the client fails on the code.
void TTidelinkTransport::serverHandshake() {
    int32_t code = 200;
    std::string reason = "Accepted";
    try {
        std::string request;
        requestProtocol_->readString(request);
        parseRequest(request);
        TPLOGD_LIMITED("request recv'd: %s", HandshakeHead::logText(request).c_str());
        // Becomes empty when the client sent no connection id.
        connectionId_ = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::connectionId, "");
        TPLOGI_LIMITED("request %s accessing: service=%s. this = %p", connectionId_.c_str(),
               getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::svcUuid, "").c_str(),
               static_cast<void*>(this));
        updateChannelFromHeaders();
        if (!validateClient()) {
            TPLOGE("Server rejected handshake: Certificate validation failed");
            code = 401;
            reason = "Fail";
        }
    } catch (const TTidelinkTransportError& error) {
        code = HandshakeRefusal::statusOf(error);
        reason = error.what();
    }
    sendResponse(code, reason);
}

void TTidelinkTransport::sendResponse(int32_t code, const std::string& reason) {
    // The reason passes through reasonText before it goes into the status line; the flush pushes
    // the answer out before the next read.
    const std::string response = writeResponseHead(code, HandshakeHead::reasonText(reason));
    responseProtocol_->writeString(response);
    transport_->flush();
    TPLOGD_LIMITED("response sent: %s", HandshakeHead::logText(response).c_str());
}

bool TTidelinkTransport::validateServer() {
    TPLOGD("Checking if authentication is needed");
    // Verification is skipped on plaintext, when no service id header is being sent, or when the
    // remote device's uuid is unknown. channel_ here still holds the constructor's channel unless
    // an earlier handshake on this object changed it.
    if (!isSecure() || outgoingHeaders_.count(HandshakeHeaderNames::svcUuid) == 0 || remoteDeviceUuid_.empty()) {
        return true;
    }
    TPLOGI("Connection from %s to service %s is secured", remoteDeviceUuid_.c_str(), targetService_.sid.c_str());
    if (!needsAuthenticatedPeer(targetService_.security)) {
        return true;
    }
    if (channel_ == kCloudChannel) {
        return true;
    }
    TPLOGI("This service is encrypted and needs verification");
    return verifyCertificate(transport_, remoteDeviceUuid_);
}

bool TTidelinkTransport::validateClient() {
    TPLOGD("Checking if authentication is needed");
    // Missing headers fail validation, which the server answers with 401.
    if (incomingHeaders_.count(HandshakeHeaderNames::svcUuid) == 0 ||
        incomingHeaders_.count(HandshakeHeaderNames::devUuid) == 0) {
        TPLOGW("Malformed headers. Service/Device absent");
        return false;
    }
    const std::string& sid = incomingHeaders_.at(HandshakeHeaderNames::svcUuid);
    const std::string& deviceUuid = incomingHeaders_.at(HandshakeHeaderNames::devUuid);
    // The service's requirement is checked before the socket, so a plaintext connection passes for
    // services that need no authentication and fails for those that do.
    if (!doesServiceNeedAuthenticatedExternalEncryption(sid)) {
        TPLOGI("This service does not require AUTHENTICATED_EXTERNAL_ENCRYPTION. Skipping cert validation.");
        return true;
    }
    if (!isSecure()) {
        TPLOGW("This server socket is not secure, but the client needs AUTHENTICATED_EXTERNAL_ENCRYPTION. Failing "
               "validation.");
        return false;
    }
    TPLOGI("Connection from %s to service %s is secured, while transport was created with service ID %s. Verifying "
           "certificate.",
           deviceUuid.c_str(), sid.c_str(), targetService_.sid.c_str());
    // The connection's own channel, never the one the client claims: a
    // header must not switch the certificate check off.
    if (localChannel_ == kCloudChannel) {
        return true;
    }
    return verifyCertificate(transport_, deviceUuid);
}

// Makes at most two attempts. It tries the cached key first. On a miss or mismatch it refreshes
// the cache and tries once more, and that second result is final, so every failure also costs a
// refresh.
bool TTidelinkTransport::verifyCertificate(const std::shared_ptr<TTransport>& transport,
                                           const std::string& deviceUuid) {
    auto socket = getSSLSocket(transport);
    if (!socket) {
        TPLOGW("Irrecoverable problem. Cannot get SSL socket.");
        return false;
    }
    DeviceValidationCache& cache = DeviceValidationCache::getInstance();
    ValidationDataRecord record;
    if (cache.getValidKeyFor(deviceUuid, record)) {
        bool verified = verify(socket.get(), record);
        TPLOGI("Validation of %s %s. Validation data :%s", deviceUuid.c_str(), verified ? "succeeded" : "failed",
               hashForLog(record.validationText).c_str());
        if (verified) {
            return true;
        }
    } else {
        TPLOGI("Public key not available for this device. Current snapshot:%s", cache.printSnapshot().c_str());
    }

    TPLOGI("Re-running discovery to update auth records..");
    cache.refreshAuthData();
    if (cache.getValidKeyFor(deviceUuid, record)) {
        bool verified = verify(socket.get(), record);
        TPLOGI("Validation (after refresh) of %s %s. Validation Data: %s", deviceUuid.c_str(),
               verified ? "succeeded" : "failed", hashForLog(record.validationText).c_str());
        return verified;
    }
    TPLOGW("Refresh failed");
    return false;
}

// The answer comes from the directory's list for the local device on each call, with no caching.
// An unknown id answers false, so its certificate check is skipped.
bool TTidelinkTransport::doesServiceNeedAuthenticatedExternalEncryption(const std::string& sid) {
    std::vector<Description> services =
        LocalServiceDirectory::get().getServicesByDevice(stackPlatform().localDevice());
    TPLOGD("Found %lu services on local device. Searching for %s", static_cast<unsigned long>(services.size()),
           sid.c_str());
    for (const Description& service : services) {
        TPLOGD("Found %s", toString(service).c_str());
        if (service.sid == sid) {
            return needsAuthenticatedPeer(service.security);
        }
    }
    return false;
}

void TTidelinkTransport::getDeviceInfoFromHeader(WTransportFactoryIf& factory, Device& device,
                                                 std::string& servicesHash) {
    // Without a services hash the device is left untouched and the returned hash is empty.
    servicesHash = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::svcHash, "");
    if (servicesHash.empty()) {
        TPLOGD("Connection from an older device. Cannot construct device with all fields.");
        return;
    }
    device.uuid = HandshakeHead::requiredHeader(incomingHeaders_, HandshakeHeaderNames::devUuid);
    device.__set_accountHint(getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::accountHint, ""));
    device.friendlyName = getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::devName, "");
    // The device type comes from the required header, parsed as an integer.
    device.deviceType = parseInt(HandshakeHead::requiredHeader(incomingHeaders_, HandshakeHeaderNames::devType));

    Dictionary capabilities;
    // Holds one entry, which is empty when the peer sent no such header.
    capabilities.entries["zove-device-type"] =
        getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::zoveDevType, "");
    ExtendedInfo extendedInfo;
    extendedInfo.__set_capabilities(capabilities);
    device.__set_exInfo(extendedInfo);

    Route route;
    // The factory builds the route from the metadata header and this connection; it is stored
    // under the channel named in the peer's header.
    factory.getRouteFromConnectionMetadata(
        route, getValueOrDefault(incomingHeaders_, HandshakeHeaderNames::connectionMetadata, ""), transport_);
    std::map<std::string, Route> routes;
    routes[HandshakeHead::requiredHeader(incomingHeaders_, HandshakeHeaderNames::channel)] = route;
    device.__set_routes(routes);
}

} // namespace tidelink::service
