#pragma once

// What the Bonjour explorer needs of the DNS-SD helper. The helper lives in
// the platform layer above this library; it implements this interface and
// the platform hands it out through BonjourExplorerPlatform.

#include <thrift/concurrency/Thread.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tidelink::service {

class BonjourExplorerHelperIf : public apache::thrift::concurrency::Runnable {
public:
    using TxtMap = std::map<std::string, std::string>;
    using BrowseStartedHandler = std::function<void(bool started)>;
    using ServiceRemovedHandler = std::function<void(const std::string& instanceName)>;
    using ServiceResolvedHandler = std::function<void(const std::string& ipv4, const std::string& ipv6, uint32_t port,
                                                      const std::string& instanceName, const TxtMap& txt)>;

    // Set before the thread starts.
    virtual void setRestart(bool restart) = 0;
    virtual void setBrowseStartedHandler(BrowseStartedHandler handler) = 0;
    virtual void setServiceRemovedHandler(ServiceRemovedHandler handler) = 0;
    virtual void setServiceResolvedHandler(ServiceResolvedHandler handler) = 0;

    virtual bool isRunLoopRunning() = 0;
    virtual bool RegisterBonjourService(const std::string& instanceName, const TxtMap& txt, int32_t port) = 0;
    virtual void CancelBonjourRegistration(const std::string& serviceId) = 0;
    virtual void ResolveBonjourService(const std::string& instanceName) = 0;
    // Returns at once; the helper's thread then ends promptly.
    virtual void StopBonjourRunLoop() = 0;
};

} // namespace tidelink::service
