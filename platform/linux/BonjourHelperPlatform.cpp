/*
 * Plugs this platform into the Bonjour explorer: the helper calls forward to BonjourHelper's
 * shared instance, and each reachability reading builds a fresh Reachability, answering kNoMonitor
 * when none can be made.
 */
#include "platform/linux/BonjourHelperPlatform.h"

#include "platform/linux/BonjourHelper.h"
#include "platform/linux/Reachability.h"

namespace tideplay {

std::shared_ptr<tidelink::service::BonjourExplorerHelperIf> BonjourHelperPlatform::getHelper() {
    return BonjourHelper::getInstance();
}

void BonjourHelperPlatform::resetHelper() {
    BonjourHelper::resetInstance();
}

int32_t BonjourHelperPlatform::currentReachabilityStatus() {
    const std::shared_ptr<tideplay::Reachability> reachability = tideplay::Reachability::create();
    if (!reachability) {
        return kNoMonitor;
    }
    return reachability->currentReachabilityStatus();
}

void installBonjourHelperPlatform() {
    // Made once and never freed, so the pointer handed over stays valid for the life of the
    // process.
    static auto* platform = new BonjourHelperPlatform;
    tidelink::service::installBonjourExplorerPlatform(platform);
}

} // namespace tideplay
