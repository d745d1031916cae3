// Stand-in: there is no cloud explorer; devices are found through DNS-SD by BonjourExplorer only.

#pragma once

#include "core/registry/ExplorerIf.h"
#include "sdk/thrift/core/ThreadHandle.h"

namespace tidelink::service {

// This platform has no cloud explorer: the factory answers an empty handle
// and the cast no explorer.
tidelink::service::ThreadHandle newCloudExplorer();
ExplorerIf* cloudExplorerCast(const tidelink::service::ThreadHandle& thread);
// The "Avahi" explorer type is refused at set-up; there is never one.
ExplorerIf* getAvahiExplorer();

} // namespace tidelink::service
