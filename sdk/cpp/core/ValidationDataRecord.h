#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace tidelink::service {

// The pinned data of one device: its public key and a validation text.
class ValidationDataRecord {
public:
    // Shared, so a record copied out of the key cache stays usable after the
    // cache entry changes.
    std::shared_ptr<EVP_PKEY> publicKey;
    std::string validationText;

    // True only when the certificate's signature verifies under the
    // record's key; a self-signed peer passes when it carries the pinned key.
    static bool verify(const ValidationDataRecord& record, X509* certificate);
};

} // namespace tidelink::service
