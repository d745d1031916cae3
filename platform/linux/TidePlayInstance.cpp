// The process-wide TidePlay over the stack's real pieces.
#include "core/discovery/DiscoveryManager.h"
#include "platform/linux/LinuxStackPlatform.h"
#include "platform/linux/LinuxStackServices.h"
#include "tideplay/core/TidePlayImpl.h"

#include <mutex>

namespace tideplay {

std::shared_ptr<TidePlay> TidePlay::getInstance() {
    static std::mutex* lock = new std::mutex;
    // Never destroyed: no static destructor may run while stack threads work.
    static std::shared_ptr<TidePlayImpl>* instance = new std::shared_ptr<TidePlayImpl>;
    std::lock_guard guard(*lock);
    if (!*instance) {
        installLinuxStackPlatformOnce();
        TidePlayImpl::Environment environment;
        environment.services = [] {
            return std::make_shared<LinuxStackServices>(
                [] { return std::make_shared<tidelink::service::DiscoveryManager>(); });
        };
        *instance = std::make_shared<TidePlayImpl>(environment);
        (*instance)->setSelf(*instance);
    }
    return *instance;
}

} // namespace tideplay
