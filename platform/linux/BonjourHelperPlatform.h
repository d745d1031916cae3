#pragma once

#include "core/discovery/BonjourExplorerPlatform.h"

namespace tideplay {

// What the Bonjour explorer needs of this platform: the avahi-backed DNS-SD
// helper and a short-lived reachability reading.
class BonjourHelperPlatform : public tidelink::service::BonjourExplorerPlatform {
public:
    std::shared_ptr<tidelink::service::BonjourExplorerHelperIf> getHelper() override;
    void resetHelper() override;
    int32_t currentReachabilityStatus() override;
};

// Installs the process-wide one (made once, never destroyed). Call it once
// at start, before the discovery manager starts its explorers.
void installBonjourHelperPlatform();

} // namespace tideplay
