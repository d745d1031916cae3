/*
 * Builds TLS socket factories, clients and listeners from one key pair kept in the stack's working
 * folder. SSLSocketFactory generates the pair when the key file is absent, loads key, certificate
 * and trust anchors into the factory, then sets the verify mode and cipher list. The two make
 * functions only wrap it.
 */
#include "sdk/cpp/core/TlsSocketFactories.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslCert.h"
#include "sdk/cpp/core/BackoffServerSocket.h"
#include "sdk/cpp/core/PortProbe.h"
#include "sdk/cpp/core/TlsSecurity.h"

#include <thrift/transport/TSSLServerSocket.h>

#include <mutex>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using tidelink::base::kTlsCertificateFileName;
using tidelink::base::kTlsKeyFileName;
using tidelink::base::makeSelfSignedCertificate;

namespace {
constexpr char kLogTag[] = "ssock";

// Serialises the creation of the key pair with its first load, so two
// factories made at once cannot write two pairs or load a key and a
// certificate that do not belong together.
std::mutex& identityMutex() {
    // Never destroyed, so the mutex stays usable even during static destruction.
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

} // namespace

namespace tidelink::service {

std::shared_ptr<TpSSLSocketFactory> SSLSocketFactory(bool server, bool authenticatePeer) {
    auto factory = std::make_shared<TpSSLSocketFactory>();
    const std::string folder = workingFolderPath();
    const std::string keyPath = folder + "/" + kTlsKeyFileName;
    const std::string certificatePath = folder + "/" + kTlsCertificateFileName;
    {
        std::lock_guard<std::mutex> lock(identityMutex());
        struct stat info {};
        // The check and the generation share the lock, so of several factories made at once only
        // the first writes the pair and the rest find the file.
        if (stat(keyPath.c_str(), &info) != 0) {
            TPLOGW("Generating key/certificate...");
            makeSelfSignedCertificate(folder);
            TPLOGW("Generating key/certificate done");
        }
        factory->server(server);
        // A client that does not authenticate loads nothing and so presents no certificate of its
        // own.
        if (server || authenticatePeer) {
            factory->loadPrivateKey(keyPath.c_str(), "PEM");
            factory->loadCertificate(certificatePath.c_str(), "PEM");
            factory->loadTrustedCertificates(certificatePath.c_str());
        }
    }
    // Clients always ask for the server's certificate, whatever authenticatePeer says; servers ask
    // for the client's only when told to. For example, SSLSocketFactory(false, false) still passes
    // true.
    factory->authenticate(server ? authenticatePeer : true);
    factory->ciphers(server ? kTlsCipherList : kTlsClientCipherList);
    return factory;
}

std::shared_ptr<apache::thrift::transport::TSSLSocket> makeSecureClientSocket(const std::string& host, int port,
                                                                                bool authenticatePeer) {
    return SSLSocketFactory(false, authenticatePeer)->createSocket(host, port);
}

std::shared_ptr<apache::thrift::transport::TServerTransport> makeSecureServerSocket(int port, bool authenticatePeer) {
    return std::make_shared<BackoffServerSocket<apache::thrift::transport::TSSLServerSocket>>(
        listenerWildcardAddress(), port, SSLSocketFactory(true, authenticatePeer));
}

} // namespace tidelink::service
