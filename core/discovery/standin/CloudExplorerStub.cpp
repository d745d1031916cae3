// Stand-in: there is no cloud explorer; devices are found through DNS-SD by BonjourExplorer only.

#include "core/discovery/standin/CloudExplorerStub.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "cloud-expl-stub";
}

namespace tidelink::service {

tidelink::service::ThreadHandle newCloudExplorer() {
    TPLOGI("Cloud explorer is not available in the stub");
    return tidelink::service::ThreadHandle();
}

ExplorerIf* cloudExplorerCast(const tidelink::service::ThreadHandle&) {
    return nullptr;
}

ExplorerIf* getAvahiExplorer() {
    return nullptr;
}

} // namespace tidelink::service
