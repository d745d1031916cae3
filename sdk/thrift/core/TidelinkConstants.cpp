#include "sdk/thrift/core/TidelinkConstants.h"

namespace tidelink::service {

TidelinkConstants::TidelinkConstants() {
    registrarDescription.sid = registrarServiceId;
    // The generated setter of a plain field leaves its flag alone.
    registrarDescription.__isset.sid = true;
    registrarDescription.accessLevel = registrarAccessLevel;
    registrarDescription.version = static_cast<int16_t>(registrarVersion);
}

const TidelinkConstants& TidelinkConstants::get() {
    // Leaked on purpose: stack threads may read it during static teardown.
    static const TidelinkConstants* constants = new TidelinkConstants();
    return *constants;
}

const DescriptionKeyNames& DescriptionKeyNames::get() {
    static const DescriptionKeyNames* names = new DescriptionKeyNames();
    return *names;
}

} // namespace tidelink::service
