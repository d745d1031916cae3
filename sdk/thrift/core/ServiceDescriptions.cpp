#include "sdk/thrift/core/DeviceManagerDescription.h"

#include "sdk/thrift/core/TidelinkConstants.h"

namespace tidelink::service {

DeviceManagerDescription::DeviceManagerDescription() {
    const TidelinkConstants& constants = TidelinkConstants::get();
    sid = constants.deviceManagerServiceId;
    friendlyName = "DeviceManager";
    accessLevel = 0;
    version = constants.deviceManagerVersion;
    __set_minSupportedVersion(constants.deviceManagerMinSupportedVersion);
}

} // namespace tidelink::service
