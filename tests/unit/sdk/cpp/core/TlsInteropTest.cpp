// Our TLS sockets against an independent TLS implementation (the openssl
// command-line tool), both roles, on loopback: which protocol versions,
// cipher suites and client certificates are accepted, and the pinned-key
// check of a peer certificate.

#include "sdk/cpp/base/sslCert.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/cpp/core/TpSSLSocket.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TestIdentity.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <thrift/transport/TSSLServerSocket.h>
#include <thrift/transport/TTransportException.h>

#include <thread>

namespace {

using namespace orbelletest;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TSSLSocket;
using apache::thrift::transport::TTransport;
using tidelink::service::TpSSLSocket;
using tidelink::base::kTlsCertificateFileName;

constexpr char kSeclevel0Cipher[] = "AES256-SHA:@SECLEVEL=0";

class TlsInteropTest : public testing::Test {
protected:
    TempFolder folder;
    TestPlatform platform{folder.path()};
    TempFolder peerFolder;
};

// What our server saw of one connection.
struct ServerSide {
    bool handshakeDone = false;
    std::string protocol;
    std::string cipher;
};

// Accepts one connection on our TLS server socket, reads one line (which
// runs the handshake), answers "pong" and closes.
class OneShotTlsServer {
public:
    OneShotTlsServer() {
        transport_ = tidelink::service::makeSecureServerSocket(0, true);
        auto* socket = dynamic_cast<TServerSocket*>(transport_.get());
        socket->setAcceptTimeout(20000);
        transport_->listen();
        port_ = socket->getPort();
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotTlsServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        transport_->close();
    }
    int port() const { return port_; }
    ServerSide result() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return side_;
    }

private:
    void serve() {
        try {
            std::shared_ptr<TTransport> client = transport_->accept();
            dynamic_cast<TSocket&>(*client).setRecvTimeout(20000);
            uint8_t byte = 0;
            std::string line;
            while (client->read(&byte, 1) == 1 && byte != '\n') {
                line.push_back(static_cast<char>(byte));
            }
            SSL* ssl = dynamic_cast<TpSSLSocket&>(*client).nativeHandle();
            side_.handshakeDone = true;
            side_.protocol = SSL_get_version(ssl);
            side_.cipher = SSL_get_cipher_name(ssl);
            const std::string answer = "pong\n";
            client->write(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<uint32_t>(answer.size()));
            client->flush();
            client->close();
        } catch (const std::exception&) {
            side_.handshakeDone = false;
        }
    }

    std::shared_ptr<apache::thrift::transport::TServerTransport> transport_;
    int port_ = 0;
    std::thread thread_;
    ServerSide side_;
};

struct ClientCase {
    const char* name;
    const char* protocolFlag;  // of openssl s_client
    const char* cipher;
    enum { ValidCert, ExpiredOtherSubject, NoCert } certificate;
    bool accepted;
    const char* protocol;
};

TEST_F(TlsInteropTest, OurServerAcceptsOnlyTheOneSuiteAndRequiresACertificate) {
    Watchdog watchdog(std::chrono::seconds(120), "TLS server cases");
    TestIdentity valid = makeIdentity("any-peer");
    TestIdentity expired = makeIdentity("expired.example", -7200, -3600);
    auto validFiles = writeIdentity(valid, peerFolder.path(), "valid");
    auto expiredFiles = writeIdentity(expired, peerFolder.path(), "expired");

    const ClientCase cases[] = {
        {"TLS 1.0 with the suite", "-tls1", kSeclevel0Cipher, ClientCase::ValidCert, true, "TLSv1"},
        {"TLS 1.2 with the suite", "-tls1_2", kSeclevel0Cipher, ClientCase::ValidCert, true, "TLSv1.2"},
        {"expired certificate, any subject", "-tls1_2", kSeclevel0Cipher, ClientCase::ExpiredOtherSubject, true,
         "TLSv1.2"},
        {"no client certificate", "-tls1_2", kSeclevel0Cipher, ClientCase::NoCert, false, ""},
        {"another suite only", "-tls1_2", "AES128-SHA:@SECLEVEL=0", ClientCase::ValidCert, false, ""},
        {"TLS 1.3 only", "-tls1_3", kSeclevel0Cipher, ClientCase::ValidCert, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneShotTlsServer server;
        std::vector<std::string> argv{"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port()),
                                      c.protocolFlag, "-cipher", c.cipher, "-quiet"};
        if (c.certificate != ClientCase::NoCert) {
            const auto& files = c.certificate == ClientCase::ValidCert ? validFiles : expiredFiles;
            argv.insert(argv.end(), {"-key", files.first, "-cert", files.second});
        }
        RunResult client = run(argv, "ping\n", std::chrono::seconds(20));
        ServerSide side = server.result();

        EXPECT_EQ(c.accepted, side.handshakeDone);
        EXPECT_EQ(c.accepted, client.output.find("pong") != std::string::npos) << client.output;
        if (c.accepted) {
            EXPECT_EQ(c.protocol, side.protocol);
            EXPECT_EQ("AES256-SHA", side.cipher);
        }
    }
}

// An openssl s_server that demands a client certificate and describes the
// session in its answer to a GET.
class PeerServer {
public:
    PeerServer(const std::string& protocolFlag, const std::string& cipher, const std::string& keyPath,
               const std::string& certificatePath)
        : child_({"openssl", "s_server", "-accept", "0", protocolFlag, "-cipher", cipher, "-key", keyPath, "-cert",
                  certificatePath, "-Verify", "1", "-www"}) {
        if (child_.waitForOutput("ACCEPT", std::chrono::seconds(10)) &&
            child_.waitForOutput("\n", std::chrono::seconds(1))) {
            std::string out = child_.output();
            std::string line = out.substr(out.find("ACCEPT"));
            line = line.substr(0, line.find('\n'));
            port_ = std::stoi(line.substr(line.rfind(':') + 1));
        }
    }
    int port() const { return port_; }

private:
    ChildProcess child_;
    int port_ = 0;
};

std::string getOverTls(const std::shared_ptr<TSSLSocket>& socket) {
    socket->setRecvTimeout(20000);
    socket->open();
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    socket->write(reinterpret_cast<const uint8_t*>(request.data()), static_cast<uint32_t>(request.size()));
    socket->flush();
    std::string answer;
    uint8_t buffer[4096];
    try {
        while (uint32_t n = socket->read(buffer, sizeof buffer)) {
            answer.append(reinterpret_cast<char*>(buffer), n);
        }
    } catch (const apache::thrift::transport::TTransportException&) {
        // The peer's close without a TLS close-notify ends the answer too.
    }
    socket->close();
    return answer;
}

TEST_F(TlsInteropTest, OurClientPresentsItsCertificateOverTls10And12) {
    Watchdog watchdog(std::chrono::seconds(120), "TLS client cases");
    auto peerFiles = writeIdentity(makeIdentity("localhost"), peerFolder.path(), "peer");
    const struct {
        const char* flag;
        const char* protocolLine;
    } cases[] = {{"-tls1", "Protocol  : TLSv1\n"}, {"-tls1_2", "Protocol  : TLSv1.2\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        PeerServer peer(c.flag, kSeclevel0Cipher, peerFiles.first, peerFiles.second);
        ASSERT_NE(0, peer.port());
        std::string answer = getOverTls(tidelink::service::makeSecureClientSocket("127.0.0.1", peer.port(), true));
        EXPECT_NE(std::string::npos, answer.find(c.protocolLine)) << answer;
        EXPECT_NE(std::string::npos, answer.find("Cipher    : AES256-SHA")) << answer;
        EXPECT_NE(std::string::npos, answer.find("Client certificate")) << answer;
        // Our own certificate, as the peer received it.
        EXPECT_NE(std::string::npos, answer.find("Subject: C=CA, O=Dovava, CN=localhost")) << answer;
    }
}

// Our client offers forward-secret AEAD suites first and still reaches a
// TV that speaks only AES256-SHA.
TEST_F(TlsInteropTest, OurClientPrefersForwardSecretSuitesAndFallsBackToAes256Sha) {
    Watchdog watchdog(std::chrono::seconds(120), "TLS client suites");
    auto peerFiles = writeIdentity(makeIdentity("localhost"), peerFolder.path(), "peer");
    const struct {
        const char* flag;
        const char* serverSuites;
        const char* cipherLine;
    } cases[] = {
        {"-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", "Cipher    : ECDHE-RSA-AES256-GCM-SHA384\n"},
        {"-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", "Cipher    : ECDHE-RSA-AES128-GCM-SHA256\n"},
        {"-tls1_2", kSeclevel0Cipher, "Cipher    : AES256-SHA\n"},
        // Both offered, the server following the client's order.
        {"-tls1_2", "AES256-SHA:ECDHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0",
         "Cipher    : ECDHE-RSA-AES256-GCM-SHA384\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + " " + c.serverSuites);
        PeerServer peer(c.flag, c.serverSuites, peerFiles.first, peerFiles.second);
        ASSERT_NE(0, peer.port());
        std::string answer = getOverTls(tidelink::service::makeSecureClientSocket("127.0.0.1", peer.port(), true));
        EXPECT_NE(std::string::npos, answer.find(c.cipherLine)) << answer;
    }
}

TEST_F(TlsInteropTest, OurClientRefusesAPeerWithoutTheSuite) {
    Watchdog watchdog(std::chrono::seconds(60), "TLS client, other suite");
    auto peerFiles = writeIdentity(makeIdentity("localhost"), peerFolder.path(), "peer");
    PeerServer peer("-tls1_2", "AES128-SHA:@SECLEVEL=0", peerFiles.first, peerFiles.second);
    ASSERT_NE(0, peer.port());
    EXPECT_THROW(getOverTls(tidelink::service::makeSecureClientSocket("127.0.0.1", peer.port(), true)),
                 apache::thrift::transport::TTransportException);
}

TEST_F(TlsInteropTest, PinnedKeyCheckRunsTheHandshakeAndComparesThePeersKey) {
    Watchdog watchdog(std::chrono::seconds(60), "pinned key check");
    TestIdentity peerIdentity = makeIdentity("localhost");
    auto peerFiles = writeIdentity(peerIdentity, peerFolder.path(), "peer");
    PeerServer peer("-tls1_2", kSeclevel0Cipher, peerFiles.first, peerFiles.second);
    ASSERT_NE(0, peer.port());

    auto socket = tidelink::service::makeSecureClientSocket("127.0.0.1", peer.port(), true);
    socket->setRecvTimeout(20000);
    socket->open();

    tidelink::service::ValidationDataRecord pinned;
    pinned.publicKey.reset(readPublicKeyOfCertificate(peerFiles.second).release(), EVP_PKEY_free);
    tidelink::service::ValidationDataRecord other;
    other.publicKey.reset(X509_get_pubkey(makeIdentity("localhost").certificate.get()), EVP_PKEY_free);
    tidelink::service::ValidationDataRecord ellipticCurve;
    ellipticCurve.publicKey.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    tidelink::service::ValidationDataRecord empty;

    // The first check needs the handshake; nothing was written yet.
    EXPECT_TRUE(tidelink::service::verify(socket.get(), pinned));
    EXPECT_FALSE(tidelink::service::verify(socket.get(), other));
    EXPECT_FALSE(tidelink::service::verify(socket.get(), ellipticCurve));
    EXPECT_FALSE(tidelink::service::verify(socket.get(), empty));
    EXPECT_FALSE(tidelink::service::verify(nullptr, pinned));

    auto [local, remote] = tidelink::service::transport_keys(socket.get());
    ASSERT_TRUE(local && remote);
    Key ours = readPublicKeyOfCertificate(folder.file(kTlsCertificateFileName));
    EXPECT_EQ(1, EVP_PKEY_eq(local.get(), ours.get()));
    EXPECT_EQ(1, EVP_PKEY_eq(remote.get(), pinned.publicKey.get()));
    socket->close();

    auto [noLocal, noRemote] = tidelink::service::transport_keys(nullptr);
    EXPECT_FALSE(noLocal || noRemote);
}

TEST(TlsVerifyResultTest, OnlySelfSignedChainsAreForgivenAfterTheHandshake) {
    const struct {
        long result;
        bool accepted;
    } cases[] = {
        {X509_V_OK, true},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, true},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, true},
        {X509_V_ERR_CERT_HAS_EXPIRED, false},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, false},
        {X509_V_ERR_CERT_SIGNATURE_FAILURE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.accepted, tidelink::service::isAcceptedVerifyResult(c.result)) << c.result;
    }
}

} // namespace
