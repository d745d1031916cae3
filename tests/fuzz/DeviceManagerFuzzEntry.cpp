// Fuzz entry of the device manager: any host on the network reaches it
// through the external servers, so every byte of its calls is the peer's.

#include "tests/fuzz/ConnectionReplay.h"
#include "tests/fuzz/FuzzStack.h"
#include "tests/fuzz/FuzzTargets.h"

#include "core/registry/DeviceManagerService.h"
#include "interfaces/devicemanager/DeviceManager.h"

namespace orbellefuzz {

void deviceManager(const uint8_t* data, size_t size) {
    static const auto processor = [] {
        FuzzStack::instance();
        return std::make_shared<tidelink::service::DeviceManagerProcessor>(
            std::make_shared<tidelink::service::DeviceManagerService>());
    }();
    serveConnection(processor, data, size);
    FuzzStack::instance().forgetRemoteRecords();
}

} // namespace orbellefuzz
