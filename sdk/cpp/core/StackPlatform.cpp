/*
 * Keeps the process's single platform implementation in an atomic pointer, so installing and
 * looking up from different threads need no lock; lookup throws until one is installed.
 */
#include "sdk/cpp/core/StackPlatform.h"

#include "sdk/cpp/base/Exception.h"

#include <atomic>

using tidelink::base::InternalException;

namespace tidelink::service {

namespace {
// The pointer is not owned here and is never deleted.
std::atomic<StackPlatform*> installed{nullptr};
} // namespace

void installStackPlatform(StackPlatform* platform) {
    installed.store(platform);
}

StackPlatform& stackPlatform() {
    StackPlatform* platform = installed.load();
    if (!platform) {
        throw InternalException("Stack platform not installed");
    }
    return *platform;
}

} // namespace tidelink::service
