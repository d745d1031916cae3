#pragma once

#include "interfaces/core/core_types.h"

namespace tidelink::service {

// The stack's "no token": empty secret, nonce 0xdeadbeef, no flag set.
class AuthTokenInitializer : public AuthToken {
public:
    AuthTokenInitializer();
};

// One shared, never destroyed empty token for every caller.
const AuthTokenInitializer& emptyAuthToken();

} // namespace tidelink::service
