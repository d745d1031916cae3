#include "core/discovery/MdnsConstants.h"

namespace tidelink::service {

const MdnsConstants& MdnsConstants::get() {
    // Never destroyed: discovery threads may still read it during exit.
    static const MdnsConstants* const constants = new MdnsConstants();
    return *constants;
}

} // namespace tidelink::service
