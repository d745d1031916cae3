#pragma once

#include "tideplay/core/CoreStackServices.h"
#include "tideplay/core/DiscoveryInternal.h"
#include "tideplay/core/ServerHosting.h"
#include "tideplay/core/TidePlay.h"
#include "tideplay/core/TidePlayCore.h"

#include <functional>
#include <memory>
#include <mutex>

namespace tideplay {

class ConnectionOptions;

// The one TidePlay of the process. Life-cycle calls go to the core thread,
// listener calls to the discovery registry, callback and service hosting to
// the in-process registrar and the server table.
//
// No state or discovery listener is called while the API lock is held.
class TidePlayImpl : public TidePlay, public DiscoveryManager {
public:
    struct Environment {
        // Fresh stack services for each core.
        std::function<std::shared_ptr<CoreStackServices>()> services;
        DiscoveryInternal::RegistrarConnector registrar = DiscoveryInternal::defaultRegistrarConnector();
        DiscoveryInternal::RecordSource records = DiscoveryInternal::defaultRecordSource();
    };

    explicit TidePlayImpl(Environment environment);
    virtual ~TidePlayImpl();
    TidePlayImpl(const TidePlayImpl&) = delete;
    TidePlayImpl& operator=(const TidePlayImpl&) = delete;

    // Called once by whoever keeps the instance.
    void setSelf(const std::shared_ptr<TidePlayImpl>& self) { self_ = self; }

    std::shared_ptr<About> getAbout() override { return about_; }
    void initialize(const Settings& settings, StateListener* listener, tidelink::base::LogSink* sink) override;
    void removeStateListener(StateListener* listener) override;
    std::shared_ptr<DiscoveryManager> getDiscoveryManager() override;
    void suspend() override;
    void resume() override;
    void destroy() override;
    void setAccountContext(const std::string& accountId, const std::string& accessToken) override;
    void setLogLevel(int level) override;
    void setPerformanceLogLevel(int level) override;
    void getServiceEndpoints(std::vector<ServiceEndpoint>& out, std::shared_ptr<ServiceEndpointFilter> filter) override;
    std::string startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                     const CallbackOptions& options) override;
    void stopCallbackService(const std::string& callbackServiceId) override;
    void startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                              tidelink::service::DeviceCallback& callback) override;
    void stopCallbackService(const tidelink::service::DeviceCallback& callback) override;
    void startService(std::shared_ptr<apache::thrift::TProcessor> processor,
                      tidelink::service::Description& service) override;
    void stopService(const tidelink::service::Description& service) override;
    std::shared_ptr<Utility> getUtility() override { return utility_; }
    std::string getDeviceId() override;
    std::shared_ptr<tidelink::service::TTransportManager> getTransportManager(
        const std::map<std::string, std::string>& options) override;

    void addListener(std::shared_ptr<DiscoveryListener> listener,
                     std::shared_ptr<ServiceEndpointFilter> filter) override;
    void removeListener(std::shared_ptr<DiscoveryListener> listener) override;
    bool refresh(std::shared_ptr<DiscoveryListener> listener) override;

    // For tests: the current core and the server table.
    std::shared_ptr<TidePlayCore> core();
    ServerTable& servers() { return servers_; }
    DiscoveryInternal& registry() { return *registry_; }

private:
    // Registers the callback record, then hosts its server; undone if the server cannot start.
    void hostCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                             tidelink::service::DeviceCallback& callback, const CallbackOptions& options);
    std::shared_ptr<TidePlayCore> makeCore();
    static std::shared_ptr<tidelink::service::TTransportManager> makeTransportManager(const std::string& token);
    static std::string storedAccessToken();

    Environment environment_;
    std::weak_ptr<TidePlayImpl> self_;
    std::mutex lock_;
    std::shared_ptr<TidePlayCore> core_;
    std::shared_ptr<tidelink::service::ThreadHandle> coreThread_;
    std::unique_ptr<DiscoveryInternal> registry_;
    ServerTable servers_;
    std::shared_ptr<Utility> utility_ = std::make_shared<Utility>();
    std::shared_ptr<About> about_ = std::make_shared<About>();
    std::shared_ptr<tidelink::service::TTransportManager> defaultTransportManager_;
};

} // namespace tideplay
