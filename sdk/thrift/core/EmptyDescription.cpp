/*
 * Returns one default-constructed Description, made on its first call and never freed.
 */
#include "sdk/thrift/core/EmptyDescription.h"

namespace tidelink::service {

const Description& emptyDescription() {
    static const Description* description = new Description();
    return *description;
}

} // namespace tidelink::service
