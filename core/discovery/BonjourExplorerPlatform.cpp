/*
 * Holds the one installed platform in an atomic pointer, so installing it and looking it up from
 * different threads needs no lock; the lookup throws until an install has happened.
 */
#include "core/discovery/BonjourExplorerPlatform.h"

#include "sdk/cpp/base/Exception.h"

#include <atomic>

using tidelink::base::InternalException;

namespace tidelink::service {

namespace {
std::atomic<BonjourExplorerPlatform*> installed{nullptr};
}

void installBonjourExplorerPlatform(BonjourExplorerPlatform* platform) {
    installed.store(platform);
}

BonjourExplorerPlatform& bonjourExplorerPlatform() {
    BonjourExplorerPlatform* platform = installed.load();
    if (platform == nullptr) {
        throw InternalException("Bonjour explorer platform not installed");
    }
    return *platform;
}

} // namespace tidelink::service
