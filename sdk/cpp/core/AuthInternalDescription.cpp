/*
 * Sets the inherited description fields of the in-process token service at construction.
 */
#include "sdk/cpp/core/AuthInternalDescription.h"

namespace tidelink::service {

AuthInternalDescription::AuthInternalDescription() {
    __set_sid("zove.auth.in");
    __set_friendlyName("Auth Internal");
    __set_accessLevel(AccessLevel::HIDDEN | AccessLevel::LOCAL);
    __set_security(Security::NO_ENCRYPTION);
    __set_flags(DescriptionFlags::EMPTY_FLAGS);
    __set_version(1);
    __set_minSupportedVersion(1);
}

} // namespace tidelink::service
