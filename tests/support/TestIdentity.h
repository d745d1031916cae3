#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <utility>

namespace orbelletest {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
struct CertificateDeleter {
    void operator()(X509* certificate) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// A throw-away self-signed RSA certificate valid from `fromSeconds` to
// `toSeconds` relative to now (both may be negative: an expired one).
struct TestIdentity {
    Key key;
    Certificate certificate;
};
TestIdentity makeIdentity(const std::string& commonName, long fromSeconds = 0, long toSeconds = 86400);
// Writes key and certificate as PEM files; returns {keyPath, certPath}.
std::pair<std::string, std::string> writeIdentity(const TestIdentity& identity, const std::string& folder,
                                                  const std::string& stem);
Key readPublicKeyOfCertificate(const std::string& certificatePath);
std::string readFile(const std::string& path);

} // namespace orbelletest
