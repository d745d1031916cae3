#pragma once

// What the Bonjour explorer needs of the platform layer, which sits above
// this library: the DNS-SD helper and a reading of the network status. The
// platform installs its implementation once at start; tests their own.

#include "core/discovery/BonjourExplorerHelperIf.h"

#include <cstdint>
#include <memory>

namespace tidelink::service {

class BonjourExplorerPlatform {
public:
    // Network kinds as the reachability monitor reports them.
    static constexpr int32_t kNoMonitor = -1;
    static constexpr int32_t kWifi = 1;

    virtual ~BonjourExplorerPlatform() = default;
    // The process-wide helper, made on first use after resetHelper.
    virtual std::shared_ptr<BonjourExplorerHelperIf> getHelper() = 0;
    // Forgets the helper once its thread was joined.
    virtual void resetHelper() = 0;
    // 0 not reachable, 1 Wi-Fi (any local link), 2 cellular; kNoMonitor when
    // no monitor could be made.
    virtual int32_t currentReachabilityStatus() = 0;
};

// Installs the implementation for the rest of the process; it is never
// destroyed. A later call replaces the earlier one (tests only).
void installBonjourExplorerPlatform(BonjourExplorerPlatform* platform);

// Throws InternalException "Bonjour explorer platform not installed" before
// the first install.
BonjourExplorerPlatform& bonjourExplorerPlatform();

} // namespace tidelink::service
