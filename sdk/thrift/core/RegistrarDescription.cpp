/*
 * Fills the registrar's Description from the shared constants; the fields are assigned directly,
 * so this constructor sets no __isset flag.
 */
#include "sdk/thrift/core/RegistrarDescription.h"

#include "sdk/thrift/core/TidelinkConstants.h"

namespace tidelink::service {

RegistrarDescription::RegistrarDescription() {
    const TidelinkConstants& constants = TidelinkConstants::get();
    sid = constants.registrarServiceId;
    friendlyName = "Registrar";
    accessLevel = constants.registrarAccessLevel;
    version = static_cast<int16_t>(constants.registrarVersion);
}

} // namespace tidelink::service
