#include "sdk/cpp/core/ValidationDataRecord.h"

#include "sdk/cpp/base/Logger.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace {
constexpr char kLogTag[] = "auth-record";
} // namespace

namespace tidelink::service {

bool ValidationDataRecord::verify(const ValidationDataRecord& record, X509* certificate) {
    if (!certificate) {
        TPLOGE("Peer certificate cannot be null");
        return false;
    }
    if (!record.publicKey) {
        TPLOGE("Public key is not set for this record");
        return false;
    }
    TPLOGD("Verifying the certificate");
    // 0 is a bad signature, -1 a check that could not run (a key of another
    // type, for example): both refuse.
    bool verified = X509_verify(certificate, record.publicKey.get()) == 1;
    if (!verified) {
        ERR_clear_error();
    }
    return verified;
}

} // namespace tidelink::service
