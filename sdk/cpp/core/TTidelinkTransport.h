#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/TTidelinkTransportBase.h"

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TSSLSocket.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace tidelink::service {

class WTransportFactoryIf;

// Every connection of the device protocol between devices: a socket (TCP,
// TLS or unix-domain) with one head exchanged in front of the
// remote-procedure stream. open() connects (client side) and runs the
// handshake; afterwards bytes pass straight through.
//
// The client sends its x-zove- headers and fails open() unless the answer
// carries a 2xx status. The server reads the request, checks the client and
// answers 200 "Accepted" or 401 "Fail"; a TTidelinkTransportError raised
// while it does so is answered with its own status and text.
//
// A transport belongs to one thread at a time.
class TTidelinkTransport : public TTidelinkTransportBase {
public:
    using TProtocol = apache::thrift::protocol::TProtocol;
    using TProtocolFactory = apache::thrift::protocol::TProtocolFactory;
    using TSSLSocket = apache::thrift::transport::TSSLSocket;

    // The head protocols of this stack.
    TTidelinkTransport(bool server, std::shared_ptr<TTransport> transport, const std::string& channel);
    TTidelinkTransport(bool server, std::shared_ptr<TTransport> transport, const std::string& channel,
                       std::shared_ptr<TProtocolFactory> requestProtocolFactory,
                       std::shared_ptr<TProtocolFactory> responseProtocolFactory);

    // Client: connects the inner transport, then the handshake. Server: the
    // inner transport is already connected; only the handshake. A failed
    // handshake throws and leaves a transport that is only to be closed.
    void open() override;
    void handshake() override;

    // Adds each header unless its name is already there.
    void addHeaders(const HeaderMap& headers);
    // Sets one header, replacing an earlier value.
    void setHeader(const std::string& name, const std::string& value);

    bool isServer() const { return server_; }
    std::string getChannel() const { return channel_; }
    std::string getConnectionId() const { return connectionId_; }
    std::string getAppConnectionInfo() const { return appConnectionInfo_; }

    // The device and service being called, set by whoever builds an
    // outgoing connection; the client-side certificate check needs them.
    void setRemoteDeviceUuid(const std::string& uuid) { remoteDeviceUuid_ = uuid; }
    std::string getRemoteDeviceUuid() const { return remoteDeviceUuid_; }
    void setTargetService(const Description& service) { targetService_ = service; }
    const Description& getTargetService() const { return targetService_; }

    // Whether the inner transport (under a buffered transport, if any) is
    // a TLS socket.
    bool isSecure() const;
    // That TLS socket, or null.
    static std::shared_ptr<TSSLSocket> getSSLSocket(const std::shared_ptr<TTransport>& transport);

    // After a server-side handshake: the calling device as its headers
    // describe it. Without "x-zove-svc-hash" (an older device) the device is
    // left as it was and the hash is empty. Missing "x-zove-dev-uuid",
    // "x-zove-dev-type" or "x-zove-channel" throws std::out_of_range; a
    // non-numeric device type "Failed to parse as integer: <text>".
    void getDeviceInfoFromHeader(WTransportFactoryIf& factory, Device& device, std::string& servicesHash);

    // Head text from the outgoing headers, and splitting of a received head
    // into the incoming headers.
    std::string writeRequestHead() const;
    std::string writeResponseHead(int32_t code, const std::string& reason) const;
    void writeHeaders(std::ostream& out) const;
    std::string parseRequest(const std::string& head);
    int32_t parseResponseCode(const std::string& head);
    StatusLine parseResponse(const std::string& head);
    void parseHeaders(std::istream& in);

    // A non-empty received "x-zove-channel" replaces the channel.
    void updateChannelFromHeaders();

    // "ios_" and a decimal number from 0 to 8191, from a generator of this
    // stack's own (the process's random() sequence is left alone).
    virtual std::string generateConnectionId();

    // Client side: true unless the service needs an authenticated peer and
    // its pinned key does not verify the server's certificate.
    virtual bool validateServer();
    // Server side: the request must name a service and a device; a service
    // that needs an authenticated peer also needs TLS and a pinned key.
    virtual bool validateClient();
    virtual bool verifyCertificate(const std::shared_ptr<TTransport>& transport, const std::string& deviceUuid);
    virtual void clientHandshake();
    virtual void serverHandshake();
    // Asks the in-process registrar about this device's services: one
    // registrar connection per call.
    virtual bool doesServiceNeedAuthenticatedExternalEncryption(const std::string& sid);

protected:
    // Client side: the server refused the head with this status; called
    // before the handshake fails.
    virtual void onHandshakeRefused(int32_t /*code*/, const std::string& /*reason*/) {}
    // The head of a refusal or acceptance, written and flushed.
    void sendResponse(int32_t code, const std::string& reason);

    void setConnectionId(const std::string& id) { connectionId_ = id; }
    void setChannel(const std::string& channel) { channel_ = channel; }

    bool server_;
    std::shared_ptr<TProtocol> requestProtocol_;
    std::shared_ptr<TProtocol> responseProtocol_;
    std::string connectionId_;
    std::string channel_;
    // The channel the connection was made with; a peer's header cannot
    // change it.
    std::string localChannel_;
    std::string remoteDeviceUuid_;
    Description targetService_;
    std::string appConnectionInfo_;
};

} // namespace tidelink::service
