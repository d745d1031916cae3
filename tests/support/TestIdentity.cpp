/*
 * Builds throw-away RSA identities with OpenSSL, writes them as PEM files, and reads a
 * certificate's public key back. The unique_ptr deleters free each OpenSSL object. The output of
 * makeIdentity feeds writeIdentity, and readPublicKeyOfCertificate and readFile then inspect what
 * was written.
 */
#include "support/TestIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace orbelletest {

void KeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

void CertificateDeleter::operator()(X509* certificate) const {
    X509_free(certificate);
}

TestIdentity makeIdentity(const std::string& commonName, long fromSeconds, long toSeconds) {
    TestIdentity identity{Key(EVP_RSA_gen(2048)), Certificate(X509_new())};
    X509* x509 = identity.certificate.get();
    X509_set_version(x509, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 7);
    // The offsets are counted from now. For example, fromSeconds=-7200 and toSeconds=-3600 give a
    // certificate that expired an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(x509), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(x509), toSeconds);
    X509_set_pubkey(x509, identity.key.get());
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Using the subject as the issuer makes the certificate self-signed. Signing must come last,
    // because the signature covers every field set above.
    X509_set_issuer_name(x509, name);
    X509_sign(x509, identity.key.get(), EVP_sha256());
    return identity;
}

std::pair<std::string, std::string> writeIdentity(const TestIdentity& identity, const std::string& folder,
                                                  const std::string& stem) {
    std::string keyPath = folder + "/" + stem + "-key.pem";
    std::string certificatePath = folder + "/" + stem + "-cert.pem";
    FILE* keyFile = fopen(keyPath.c_str(), "wb");
    // The null cipher writes the key unencrypted.
    PEM_write_PrivateKey(keyFile, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    fclose(keyFile);
    FILE* certificateFile = fopen(certificatePath.c_str(), "wb");
    PEM_write_X509(certificateFile, identity.certificate.get());
    fclose(certificateFile);
    return {keyPath, certificatePath};
}

Key readPublicKeyOfCertificate(const std::string& certificatePath) {
    FILE* file = fopen(certificatePath.c_str(), "rb");
    if (!file) {
        return nullptr;
    }
    Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
    fclose(file);
    // X509_get_pubkey returns a new reference, which Key frees. The result is null when the file
    // is missing or does not parse.
    return Key(certificate ? X509_get_pubkey(certificate.get()) : nullptr);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened inserts nothing, so the result is an empty string.
    content << in.rdbuf();
    return content.str();
}

} // namespace orbelletest
