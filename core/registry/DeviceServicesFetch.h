#pragma once

// The fetch of a device's service list from its device manager.

#include "interfaces/core/core_types.h"

#include <string>

namespace tidelink::service {

// Asks the device's device manager for its services, files them in the
// router's hash cache under the computed and the advertised hash, and fills
// `result` with the list and a copy of `device`. Never throws: on any failure,
// and when the reply names another device than `device`, it logs and leaves
// `result` as it was.
// The connection goes where the registrar knows the device to be, else over
// the device's own routes.
void fetch_services_from_devmgr(const tidelink::service::Device& device, tidelink::service::DeviceServices& result,
                                const std::string& advertisedHash);

// The same for a device found by its DNS-SD announcement: always over the
// route the announcement gave, since the one the registrar holds may be the
// one the device has just left.
void fetch_announced_services_from_devmgr(const tidelink::service::Device& device,
                                          tidelink::service::DeviceServices& result,
                                          const std::string& advertisedHash);

} // namespace tidelink::service
