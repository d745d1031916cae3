#pragma once

#include "interfaces/registrar/Registrar.h"
#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/TTransportManager.h"

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TTransport.h>

#include <map>
#include <memory>
#include <string>

namespace tidelink::service {

// The one way to a remote-procedure client, for a service on another
// device or one of this process's own. Every client is one fresh
// connection: nothing is pooled and no step is retried. Only the registrar
// lookup that starts each remote client reuses an idle connection
// (KeptRegistrarConnections). Any thread may use it at any time.
class ClientFactory {
public:
    using OptionMap = std::map<std::string, std::string>;
    using TProtocol = apache::thrift::protocol::TProtocol;
    using TTransport = apache::thrift::transport::TTransport;

    // A generated client whose connection is opened (connect, TLS, head) when
    // it is made and closed when it is destroyed. A failed open throws from
    // the constructor and leaves nothing behind.
    template <typename Client>
    class ScopedTransportClient : public Client {
    public:
        explicit ScopedTransportClient(std::shared_ptr<TProtocol> protocol) : Client(protocol) {
            protocol->getTransport()->open();
        }
        ~ScopedTransportClient() override {
            try {
                this->getInputProtocol()->getTransport()->close();
            } catch (...) {
                // Closing reports nothing: the call's outcome is already known.
            }
        }
        ScopedTransportClient(const ScopedTransportClient&) = delete;
        ScopedTransportClient& operator=(const ScopedTransportClient&) = delete;
    };

    virtual ~ClientFactory() = default;

    // The "bin" protocol over an unopened transport to the service on the
    // device. Refuses a service that needs authenticated encryption while its
    // device has no valid pinned key, before any connection is made.
    static std::shared_ptr<TProtocol> createClientProtocol(const Device& device, const Description& service,
                                                           const OptionMap& options);

    template <typename Client>
    static std::unique_ptr<ScopedTransportClient<Client>> getClient(const Device& device, const Description& service,
                                                                    const OptionMap& options) {
        return std::make_unique<ScopedTransportClient<Client>>(createClientProtocol(device, service, options));
    }

    // The same over the routes the device carries, even when the registrar
    // knows others for it: an announcement or a connection says where the
    // device is now.
    static std::shared_ptr<TProtocol> createClientProtocolOverItsRoutes(const Device& device,
                                                                        const Description& service,
                                                                        const OptionMap& options);

    template <typename Client>
    static std::unique_ptr<ScopedTransportClient<Client>> getClientOverItsRoutes(const Device& device,
                                                                                 const Description& service,
                                                                                 const OptionMap& options) {
        return std::make_unique<ScopedTransportClient<Client>>(
            createClientProtocolOverItsRoutes(device, service, options));
    }

    // The in-process registrar, over its unix socket, opened.
    static std::unique_ptr<ScopedTransportClient<RegistrarClient>> getRegistrarClient(const Description& registrar,
                                                                                      const OptionMap& options);

    // "bin" over an unopened unix socket to a service of this process; the
    // options change nothing.
    static std::shared_ptr<TProtocol> getProtocolForDescription(const Description& service, const OptionMap& options);

    // What the registrar knows of the device; a device it does not know is
    // taken as the caller describes it. Over a kept registrar connection.
    static void getConnectionInfo(ConnectionInfo& info, const Device& device);

    // The configured access token ("access-token", default "uninit-value")
    // under the caller's options.
    static std::shared_ptr<TTransportManager> getTransportManager(const OptionMap& options);

    // True for "HIGH_BANDWIDTH" "true" (exactly); throws Exception "Service
    // does not allow direct application connection" when the service lacks
    // the HIGH_BANDWIDTH flag.
    static bool isDirectApplicationConnection(const Description& service, const OptionMap& options);

    // Opens and closes the transport once to learn the peer's direct address,
    // then builds a new transport to it.
    static std::shared_ptr<TTransport> getTransportForDirectApplicationConnection(std::shared_ptr<TTransport> transport,
                                                                                 const Description& service,
                                                                                 const OptionMap& options,
                                                                                 ConnectionInfo& info);

    // Puts the announced port into the device's "inet" route.
    static void populateDirectConnectionInfo(Device& device, const std::string& info);

private:
    static std::shared_ptr<TProtocol> createProtocol(const Device& device, const Description& service,
                                                     const OptionMap& options, bool itsRoutes);
};

} // namespace tidelink::service
