/*
 * Holds a single process-wide directory pointer: the registrar layer installs it, and the
 * accepting side of a handshake reads it back through get.
 */
#include "sdk/cpp/core/LocalServiceDirectory.h"

#include "sdk/cpp/base/Exception.h"

#include <atomic>

using tidelink::base::InternalException;

namespace tidelink::service {

namespace {
// Atomic, so install and get can run on different threads without a lock; only the pointer is
// stored, and the object stays owned by whoever installed it.
std::atomic<LocalServiceDirectory*> installed{nullptr};
} // namespace

void LocalServiceDirectory::install(LocalServiceDirectory* directory) {
    installed.store(directory);
}

LocalServiceDirectory& LocalServiceDirectory::get() {
    LocalServiceDirectory* directory = installed.load();
    if (!directory) {
        throw InternalException("Local service directory not installed");
    }
    return *directory;
}

} // namespace tidelink::service
