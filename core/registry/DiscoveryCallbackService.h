#pragma once

#include "core/messaging/MessageableThread.h"
#include "interfaces/core/core_types.h"
#include "sdk/cpp/core/LocalEndpoint.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apache::thrift::transport {
class TSocket;
class TTransport;
} // namespace apache::thrift::transport

namespace apache::thrift::protocol {
class TProtocol;
}

namespace tidelink::service {

class RegistrarCbClient;

// The "discovery-callback" thread: tells every registrar listener about
// services as they come and go, one one-way call per listener over the
// listener's own unix-domain connection. A listener whose call fails is
// dropped. Posters only queue; they never wait for a listener.
class DiscoveryCallbackService : public tidelink::base::MessageableThread {
public:
    struct Limits {
        // A listener that stops reading (or accepting) fails after this long
        // instead of stalling every later notice.
        int sendTimeoutMs = 3000;
        int connectTimeoutMs = 3000;
    };

    // One listener.
    class CallbackRecord {
    public:
        CallbackRecord(const LocalEndpoint& endpoint, const Description& callback, const Limits& limits);
        virtual ~CallbackRecord();
        CallbackRecord(const CallbackRecord&) = delete;
        CallbackRecord& operator=(const CallbackRecord&) = delete;

        // Connects on first use; the connection stays open afterwards.
        void openIfNeeded();

        bool failed = false;
        LocalEndpoint endpoint;
        Description callback;
        std::shared_ptr<apache::thrift::transport::TSocket> socket;
        std::shared_ptr<apache::thrift::transport::TTransport> transport;
        std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
        std::shared_ptr<RegistrarCbClient> client;
    };

    DiscoveryCallbackService();
    explicit DiscoveryCallbackService(const Limits& limits);
    ~DiscoveryCallbackService() override;

    // Appends a listener; the same endpoint added twice is called twice.
    void addCallback(const LocalEndpoint& endpoint, const Description& callback);
    // Drops every listener on that endpoint.
    void removeCallback(const LocalEndpoint& endpoint);

    void run() override;
    bool dispatch(tidelink::base::Message* message) override;

private:
    enum class Change { Added, Removed };

    void notifyServiceChange(Change change, const std::string& explorerId, const Description& service,
                             const Device& device);
    void notifySearchComplete(const std::string& explorerId);
    void expungeFailedCallbacks();
    void expungeAllCallbacks();

    Limits limits_;
    std::mutex lock_;
    std::vector<std::unique_ptr<CallbackRecord>> callbacks_;
};

} // namespace tidelink::service
