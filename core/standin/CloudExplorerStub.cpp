/*
 * Stands in for the cloud explorer: starting one only logs and returns a default thread handle,
 * and both explorer lookups return null.
 */
#include "core/standin/CloudExplorerStub.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "cloud-expl-stub";
}

namespace tidelink::service {

tidelink::base::ThreadHandle newCloudExplorer() {
    TPLOGI("Cloud explorer is not available in the stub");
    return tidelink::base::ThreadHandle();
}

ExplorerIf* cloudExplorerCast(const tidelink::base::ThreadHandle&) {
    return nullptr;
}

ExplorerIf* getAvahiExplorer() {
    return nullptr;
}

} // namespace tidelink::service
