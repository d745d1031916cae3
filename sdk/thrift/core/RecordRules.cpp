/*
 * Builds Route records, tests bit masks on a Description's security, access level and flags, and
 * maps access bits to the authentication levels held in TidelinkConstants. Each function reads
 * only its arguments and the shared constants.
 */
#include "sdk/thrift/core/RecordRules.h"

#include "sdk/thrift/core/TidelinkConstants.h"

namespace tidelink::service {

Route makeInetRoute(const std::string& ipv4, const std::string& ipv6, int32_t unsecurePort, int32_t securePort) {
    Route route;
    if (!ipv4.empty()) {
        route.__set_ipv4(ipv4);
    }
    if (!ipv6.empty()) {
        route.__set_ipv6(ipv6);
    }
    // Both ports are set whatever their value, so even a zero port is marked as set.
    route.__set_unsecurePort(unsecurePort);
    route.__set_securePort(securePort);
    return route;
}

Route makeHardwareRoute(const std::string& hardwareAddr) {
    Route route;
    route.__set_hardwareAddr(hardwareAddr);
    return route;
}

bool requiresExternalEncryption(const Description& description) {
    return (description.security & Security::EXTERNAL_ENCRYPTION) != 0;
}

bool requiresAuthenticatedExternalEncryption(const Description& description) {
    constexpr int32_t both = Security::AUTHENTICATED_EXTERNAL_ENCRYPTION;
    // True only when every bit of the mask is set; a security value with only some of those bits
    // gives false.
    return (description.security & both) == both;
}

bool isPrivateAccessLevel(const Description& description) {
    constexpr int32_t privateBits = AccessLevel::GUEST | AccessLevel::FAMILY | AccessLevel::ACCOUNT;
    return (description.accessLevel & privateBits) != 0;
}

bool allowsDirectConnection(const Description& description) {
    return (description.flags & DescriptionFlags::HIGH_BANDWIDTH) != 0;
}

int32_t authLevelForAccessLevel(int32_t accessLevel) {
    const TidelinkConstants& constants = TidelinkConstants::get();
    // The bits are checked in this order, so access bits with both FAMILY and ACCOUNT set yield
    // authLevelHousehold (1000), and 0 falls through to authLevelNone (0).
    if (accessLevel & AccessLevel::GUEST) {
        return constants.authLevelGuest;
    }
    if (accessLevel & AccessLevel::FAMILY) {
        return constants.authLevelHousehold;
    }
    if (accessLevel & AccessLevel::ACCOUNT) {
        return constants.authLevelAccount;
    }
    return constants.authLevelNone;
}

} // namespace tidelink::service
