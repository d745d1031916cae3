/*
 * Constructors fill the stack's own service descriptions from fixed values and TidelinkConstants.
 * getAuthExternalDescription derives a variant from one of them, and emptyDescription hands out
 * one shared default record.
 */
#include "sdk/thrift/core/ServiceDescriptions.h"

#include "sdk/thrift/core/TidelinkConstants.h"

namespace tidelink::service {

DeviceManagerDescription::DeviceManagerDescription() {
    const TidelinkConstants& constants = TidelinkConstants::get();
    sid = constants.deviceManagerServiceId;
    friendlyName = "DeviceManager";
    accessLevel = 0;
    version = constants.deviceManagerVersion;
    // This goes through the setter, so unlike the fields assigned above it is marked as set and
    // gets written.
    __set_minSupportedVersion(constants.deviceManagerMinSupportedVersion);
}

RegistrarDescription::RegistrarDescription() {
    const TidelinkConstants& constants = TidelinkConstants::get();
    sid = constants.registrarServiceId;
    friendlyName = "Registrar";
    accessLevel = constants.registrarAccessLevel;
    version = static_cast<int16_t>(constants.registrarVersion);
}

AuthInternalDescription::AuthInternalDescription() {
    __set_sid("zove.auth.in");
    __set_friendlyName("Auth Internal");
    __set_accessLevel(AccessLevel::HIDDEN | AccessLevel::LOCAL);
    __set_security(Security::NO_ENCRYPTION);
    __set_flags(DescriptionFlags::EMPTY_FLAGS);
    __set_version(1);
    __set_minSupportedVersion(1);
}

AuthExternalDescription::AuthExternalDescription() {
    __set_sid("zove.auth.ex");
    __set_friendlyName("AuthDaemon External Service");
    __set_accessLevel(0);
    __set_security(Security::EXTERNAL_ENCRYPTION);
    __set_flags(DescriptionFlags::REQUIRE_DEVICE_CONN_INFO);
    __set_version(5);
    __set_minSupportedVersion(5);
}

Description getAuthExternalDescription() {
    // Only the Description part of the derived object is copied, and its name is then replaced.
    Description description = AuthExternalDescription();
    description.__set_friendlyName("Auth External Service");
    description.__isset.minSupportedVersion = false;
    return description;
}

InitializedDescriptionFilter::InitializedDescriptionFilter(const std::string& serviceId) {
    // Only the service id is given; every other filter field keeps its default.
    sid = serviceId;
}

const Description& emptyDescription() {
    // It is allocated once and never deleted, so the reference stays valid through static
    // teardown; the initialisation of a function-local static is thread-safe.
    static const Description* description = new Description();
    return *description;
}

} // namespace tidelink::service
