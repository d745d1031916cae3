#pragma once

#include "interfaces/core/core_types.h"
#include "tideplay/core/DiscoveryListener.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "tideplay/core/StateListener.h"

#include <thrift/TProcessor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tidelink::base {
class LogSink;
}

namespace tidelink::service {
class TTransportManager;
}

namespace tideplay {

// Carry nothing in this system.
struct About {};
struct Utility {};

// What a callback service is registered with.
struct CallbackOptions {
    int32_t accessLevel = 0;
    int32_t security = 0;
    int16_t version = 0;
};

// Listeners of the services that the stack discovers.
class DiscoveryManager {
public:
    virtual void addListener(std::shared_ptr<DiscoveryListener> listener,
                             std::shared_ptr<ServiceEndpointFilter> filter) = 0;
    virtual void removeListener(std::shared_ptr<DiscoveryListener> listener) = 0;
    virtual bool refresh(std::shared_ptr<DiscoveryListener> listener) = 0;

protected:
    ~DiscoveryManager() = default;
};

// How the application's player layer drives the device protocol stack. One
// instance per process, made on first use and never destroyed.
class TidePlay {
public:
    using Settings = std::map<std::string, std::string>;

    static std::shared_ptr<TidePlay> getInstance();

    virtual std::shared_ptr<About> getAbout() = 0;
    virtual void initialize(const Settings& settings, StateListener* listener, tidelink::base::LogSink* sink) = 0;
    virtual void removeStateListener(StateListener* listener) = 0;
    virtual std::shared_ptr<DiscoveryManager> getDiscoveryManager() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void destroy() = 0;
    virtual void setAccountContext(const std::string& accountId, const std::string& accessToken) = 0;
    virtual void setLogLevel(int level) = 0;
    virtual void setPerformanceLogLevel(int level) = 0;
    virtual void getServiceEndpoints(std::vector<ServiceEndpoint>& out,
                                     std::shared_ptr<ServiceEndpointFilter> filter) = 0;
    // The callback endpoint as flat JSON.
    virtual std::string startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                             const CallbackOptions& options) = 0;
    virtual void stopCallbackService(const std::string& callbackServiceId) = 0;
    // Fills in the callback the registrar made.
    virtual void startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                      tidelink::service::DeviceCallback& callback) = 0;
    virtual void stopCallbackService(const tidelink::service::DeviceCallback& callback) = 0;
    // The registrar's answer replaces the description.
    virtual void startService(std::shared_ptr<apache::thrift::TProcessor> processor,
                              tidelink::service::Description& service) = 0;
    virtual void stopService(const tidelink::service::Description& service) = 0;
    virtual std::shared_ptr<Utility> getUtility() = 0;
    virtual std::string getDeviceId() = 0;
    virtual std::shared_ptr<tidelink::service::TTransportManager> getTransportManager(
        const std::map<std::string, std::string>& options) = 0;

protected:
    ~TidePlay() = default;
};

} // namespace tideplay
