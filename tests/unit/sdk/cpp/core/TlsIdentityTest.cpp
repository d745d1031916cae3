// The process's key and certificate: made once, in the working folder, with
// the fields peers see; never remade while the key file exists.

#include "sdk/cpp/base/sslCert.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestIdentity.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <thrift/transport/TSSLSocket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace orbelletest;
using tidelink::service::SSLSocketFactory;
using tidelink::base::kTlsCertificateFileName;
using tidelink::base::kTlsKeyFileName;
using tidelink::base::makeSelfSignedCertificate;

struct FileState {
    ino_t inode;
    mode_t mode;
    std::string content;
};

FileState stateOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
    return {info.st_ino, info.st_mode & 07777, readFile(path)};
}

// The public key in the key file equals the one in the certificate.
bool keyMatchesCertificate(const std::string& keyPath, const std::string& certificatePath) {
    FILE* file = fopen(keyPath.c_str(), "rb");
    if (!file) {
        return false;
    }
    Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    fclose(file);
    Key certificateKey = readPublicKeyOfCertificate(certificatePath);
    return key && certificateKey && EVP_PKEY_eq(key.get(), certificateKey.get()) == 1;
}

class TlsIdentityTest : public testing::Test {
protected:
    TempFolder folder;
    TestPlatform platform{folder.path()};
    std::string keyPath = folder.file(kTlsKeyFileName);
    std::string certificatePath = folder.file(kTlsCertificateFileName);
};

TEST_F(TlsIdentityTest, FirstFactoryMakesThePairWithThePeersFields) {
    LogCapture log;
    SSLSocketFactory(true, true);

    EXPECT_EQ(1u, log.count("Generating key/certificate..."));
    EXPECT_EQ(1u, log.count("Generating key/certificate done"));
    EXPECT_EQ(0600u, stateOf(keyPath).mode);
    EXPECT_TRUE(keyMatchesCertificate(keyPath, certificatePath));
    EXPECT_NE(std::string::npos, readFile(keyPath).find("-----BEGIN PRIVATE KEY-----"));

    // Read by an independent tool.
    RunResult text = run({"openssl", "x509", "-in", certificatePath, "-noout", "-text", "-nameopt", "oneline"});
    ASSERT_EQ(0, text.status) << text.output;
    for (const char* field : {"Version: 3 (0x2)", "Serial Number: 1 (0x1)", "Issuer: C = CA, O = Dovava, CN = localhost",
                              "Subject: C = CA, O = Dovava, CN = localhost", "Signature Algorithm: sha1WithRSAEncryption",
                              "Public-Key: (2048 bit)", "Exponent: 65537 (0x10001)",
                              "X509v3 Basic Constraints: critical", "CA:TRUE"}) {
        EXPECT_NE(std::string::npos, text.output.find(field)) << field << "\n" << text.output;
    }

    FILE* file = fopen(certificatePath.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
    fclose(file);
    int days = 0;
    int seconds = 0;
    ASSERT_EQ(1, ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()),
                                X509_get0_notAfter(certificate.get())));
    EXPECT_EQ(365, days);
    EXPECT_EQ(0, seconds);
    // Self-signed: its own key verifies it.
    Key own(X509_get_pubkey(certificate.get()));
    EXPECT_EQ(1, X509_verify(certificate.get(), own.get()));
}

TEST_F(TlsIdentityTest, LaterFactoriesOfEitherRoleReuseThePairUnchanged) {
    SSLSocketFactory(true, true);
    FileState key = stateOf(keyPath);
    FileState certificate = stateOf(certificatePath);

    LogCapture log;
    SSLSocketFactory(false, true);
    SSLSocketFactory(true, false);
    SSLSocketFactory(false, false);

    EXPECT_EQ(0u, log.count("Generating key/certificate"));
    FileState keyAfter = stateOf(keyPath);
    FileState certificateAfter = stateOf(certificatePath);
    EXPECT_EQ(key.inode, keyAfter.inode);
    EXPECT_EQ(key.content, keyAfter.content);
    EXPECT_EQ(certificate.inode, certificateAfter.inode);
    EXPECT_EQ(certificate.content, certificateAfter.content);
}

TEST_F(TlsIdentityTest, KeyWithoutCertificateFailsEveryFactoryThatLoadsThem) {
    SSLSocketFactory(true, true);
    ASSERT_EQ(0, std::remove(certificatePath.c_str()));

    EXPECT_THROW(SSLSocketFactory(true, true), apache::thrift::transport::TSSLException);
    EXPECT_THROW(SSLSocketFactory(false, true), apache::thrift::transport::TSSLException);
    // The certificate is not remade beside an existing key.
    struct stat info {};
    EXPECT_NE(0, stat(certificatePath.c_str(), &info));
}

TEST_F(TlsIdentityTest, FactoriesMadeAtOnceShareOnePair) {
    Watchdog watchdog(std::chrono::seconds(120), "eight factories at once");
    LogCapture log;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&failures, i] {
            try {
                SSLSocketFactory(i % 2 == 0, true);
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1u, log.count("Generating key/certificate done"));
    EXPECT_TRUE(keyMatchesCertificate(keyPath, certificatePath));
}

TEST_F(TlsIdentityTest, CreationInAMissingFolderAnswersFalseWithoutThrowing) {
    LogCapture log;
    EXPECT_FALSE(makeSelfSignedCertificate(folder.file("missing")));
    EXPECT_EQ(1u, log.count("Cannot open key path: "));
    EXPECT_EQ(1u, log.count("Failure writing certificate to disk"));
}

TEST_F(TlsIdentityTest, NoTemporaryFileIsLeftBehind) {
    ASSERT_TRUE(makeSelfSignedCertificate(folder.path()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"tpcert.pem", "tpkey.pem"}), names);
}

} // namespace
