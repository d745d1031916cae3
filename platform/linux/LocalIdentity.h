#pragma once

// How this device describes itself to the protocol. Everything is computed
// at each call, so a change of network or of the external ports shows in
// the next call; only the two ids are made once and persisted.

#include "core/SharedAuthValues.h"
#include "interfaces/core/core_types.h"

#include <map>
#include <string>

namespace tideplay {

// 8 lower-case hex digits of a hash, then 24 characters of A-Z and 0-9:
// made once per installation, persisted under "virtual-device-id".
std::string myVirtualDeviceId();

// The setting "device-id", else the persisted "device-id", else the virtual
// device id (then persisted as the device id).
std::string myDeviceId();

tidelink::service::Device myDevice();

// The "inet" route of the active interface, or nothing without one. Throws
// SyscallException when the interface list cannot be read.
std::map<std::string, tidelink::service::Route> myRoutes();

tidelink::service::ExtendedInfo myExtendedInfo();
tidelink::service::Dictionary myCapabilities();

std::string myAccountHint();
// The configured "account-id", else the default account id of the shared
// authentication values.
std::string myAccountId();
// The values of device authentication every device shares, from the
// settings in the persisted store where the user set them.
tidelink::service::SharedAuthValues sharedAuthValues();
// Throws tidelink::base::NameNotFound when "zove-device-type" is unset.
std::string myDeviceType();
std::string defaultProtocol();

} // namespace tideplay
