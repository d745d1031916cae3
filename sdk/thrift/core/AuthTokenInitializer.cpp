#include "sdk/thrift/core/AuthTokenInitializer.h"

namespace tidelink::service {

AuthTokenInitializer::AuthTokenInitializer() {
    // nonce is a plain field: written whatever its flag, so no flag is set.
    nonce = 0xdeadbeef;
}

const AuthTokenInitializer& emptyAuthToken() {
    static const AuthTokenInitializer* token = new AuthTokenInitializer();
    return *token;
}

} // namespace tidelink::service
