/*
 * Generates an RSA key and a self-signed certificate with OpenSSL and stores both as PEM files.
 * makeSelfSignedCertificate builds and signs the certificate, then hands key and certificate to
 * write_to_disk; a failing step becomes a CryptoException that is logged and turned into false.
 * write_to_disk stages each file through PendingFile, which writes a temporary file beside the
 * final path and renames it in only when committed, removing it otherwise.
 */
#include "sdk/cpp/base/sslCert.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidelink::base {

namespace {
constexpr char kLogTag[] = "ssl-cert";

constexpr int kKeyBits = 2048;
// 365 days of 86400 seconds each, leap days not counted.
constexpr long kValiditySeconds = 31536000;

// These deleters let unique_ptr free each OpenSSL object on every exit path, including the thrown
// ones.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// A file being written beside its final name; removed unless committed.
class PendingFile {
public:
    PendingFile(const std::string& finalPath, mode_t mode) : finalPath_(finalPath) {
        // mkstemp replaces the six X's in place with random characters, which is why tempPath_
        // must be a writable string.
        tempPath_ = finalPath + ".XXXXXX";
        int fd = mkstemp(tempPath_.data());
        if (fd < 0) {
            // An empty tempPath_ together with a null file_ is the failure state that callers
            // detect through file().
            tempPath_.clear();
            return;
        }
        // mkstemp creates the file with mode 0600; fchmod sets the requested mode before any bytes
        // go in, and the descriptor is closed by hand only because no stream owns it yet.
        if (fchmod(fd, mode) != 0 || !(file_ = fdopen(fd, "wb"))) {
            ::close(fd);
            unlink(tempPath_.c_str());
            tempPath_.clear();
        }
    }
    // Closes and unlinks whatever was not committed, so every early return in write_to_disk leaves
    // no temporary file behind.
    ~PendingFile() {
        if (file_) {
            fclose(file_);
        }
        if (!tempPath_.empty()) {
            unlink(tempPath_.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    FILE* file() const { return file_; }

    // Flushes the data to the disk and closes the file.
    bool finish() {
        // fsync makes the data durable before a rename can make it visible; fclose runs even when
        // the flush failed, so the stream is always released, and its result also counts.
        bool ok = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        ok = fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }

    // Meant to follow finish(); rename replaces any existing file in one step, and clearing
    // tempPath_ stops the destructor from unlinking the file now in place.
    bool commit() {
        if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            return false;
        }
        tempPath_.clear();
        return true;
    }

private:
    std::string finalPath_;
    std::string tempPath_;
    FILE* file_ = nullptr;
};

void addNameEntry(X509_NAME* name, const char* field, const char* value) {
    // Length -1 takes the value as NUL-terminated text, and position -1 appends the entry after
    // those already present.
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
}

} // namespace

bool makeSelfSignedCertificate(const std::string& folder) {
    try {
        std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_RSA_gen(kKeyBits));
        if (!key) {
            throw CryptoException("Fail to generate 2048-bit RSA key");
        }
        std::unique_ptr<X509, X509Deleter> certificate(X509_new());
        if (!certificate) {
            throw CryptoException("Unable to create X509 structure");
        }
        X509* x509 = certificate.get();
        X509_set_version(x509, X509_VERSION_3);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509), 0);
        X509_gmtime_adj(X509_getm_notAfter(x509), kValiditySeconds);
        X509_set_pubkey(x509, key.get());

        X509_NAME* name = X509_get_subject_name(x509);
        addNameEntry(name, "C", "CA");
        addNameEntry(name, "O", "Dovava");
        addNameEntry(name, "CN", "localhost");
        // The issuer is the subject itself, and the certificate is later signed with its own key.
        X509_set_issuer_name(x509, name);

        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // The certificate being built serves as both issuer and subject, as a self-signed
        // certificate needs.
        X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
        std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
            X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE"));
        // A missing extension does not stop the process: the certificate is then issued without
        // basic constraints.
        if (extension) {
            X509_add_ext(x509, extension.get(), -1);
        }

        // X509_sign returns the signature's size, so zero marks failure.
        if (X509_sign(x509, key.get(), EVP_sha1()) == 0) {
            throw CryptoException("Error signing certificate");
        }
        if (!write_to_disk(key.get(), x509, folder)) {
            throw CryptoException("Failure writing certificate to disk");
        }
        return true;
    } catch (const CryptoException& e) {
        TPLOGE("%s", e.what());
        return false;
    }
}

bool write_to_disk(EVP_PKEY* key, X509* certificate, const std::string& folder) {
    const std::string keyPath = folder + "/" + kTlsKeyFileName;
    const std::string certificatePath = folder + "/" + kTlsCertificateFileName;
    TPLOGI("Writing X509 key/certificate path=(%s, %s)", keyPath.c_str(), certificatePath.c_str());

    // Mode 0600 keeps the private key readable by its owner only.
    PendingFile keyFile(keyPath, 0600);
    if (!keyFile.file()) {
        TPLOGE("Cannot open key path: %s to write\n", keyPath.c_str());
        return false;
    }
    // The key's temporary file is finished before the certificate is written, but neither file is
    // renamed until both are on disk.
    if (PEM_write_PrivateKey(keyFile.file(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 || !keyFile.finish()) {
        TPLOGE("Unable to write private key to disk");
        return false;
    }
    PendingFile certificateFile(certificatePath, 0644);
    if (!certificateFile.file()) {
        TPLOGE("Cannot open cert path: %s to write\n", certificatePath.c_str());
        return false;
    }
    if (PEM_write_X509(certificateFile.file(), certificate) != 1 || !certificateFile.finish()) {
        TPLOGE("Unable to write certificate to disk\n");
        return false;
    }
    // The key's presence is what says "identity made": it goes last.
    if (!certificateFile.commit()) {
        TPLOGE("Unable to write certificate to disk\n");
        return false;
    }
    if (!keyFile.commit()) {
        TPLOGE("Unable to write private key to disk");
        return false;
    }
    return true;
}

} // namespace tidelink::base
