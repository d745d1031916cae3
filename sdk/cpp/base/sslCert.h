#pragma once

// The process's TLS identity: one RSA key and one self-signed certificate,
// kept as two PEM files in the stack's working folder.

#include <openssl/types.h>

#include <string>

namespace tidelink::base {

inline constexpr char kTlsKeyFileName[] = "tpkey.pem";
inline constexpr char kTlsCertificateFileName[] = "tpcert.pem";

// Makes a 2048-bit RSA key and a certificate for it (serial 1, one year,
// C=CA/O=Dovava/CN=localhost, CA:TRUE, SHA-1 signed) and writes both into
// the folder. Failures are logged; the answer is false and nothing is
// thrown.
bool makeSelfSignedCertificate(const std::string& folder);

// Writes "tpkey.pem" (mode 0600) and "tpcert.pem" into the folder. Each is
// written to a temporary file and renamed into place, the certificate
// first: a reader that finds the key always finds its certificate beside
// it, even after a crash half-way.
bool write_to_disk(EVP_PKEY* key, X509* certificate, const std::string& folder);

} // namespace tidelink::base
