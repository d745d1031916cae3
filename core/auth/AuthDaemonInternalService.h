#pragma once

#include "interfaces/authd/AuthDaemonInternal.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service {

class Authenticator;

// "zove.auth.in": tokens for this device's connections to private services
// of other devices, and the verdict on the tokens of accepted connections.
// Reached only from inside the process.
class AuthDaemonInternalService : public AuthDaemonInternalIf {
public:
    // Runs the secret exchange with a peer that has no record yet.
    using Exchange = std::function<void(int32_t level, const Device& peer, bool useManualApproval)>;

    // Without an exchange of its own it runs the authenticator's over the
    // network.
    explicit AuthDaemonInternalService(Authenticator& authenticator, Exchange exchange = {});
    ~AuthDaemonInternalService() override;

    // One secret exchange per peer at a time: a caller that finds one
    // running waits for it and uses its record.
    void getToken(AuthToken& _return, const Description& serviceDescription, const Device& authenticator,
                  bool useManualApproval) override;
    void getTokenForInternalRoute(AuthToken& _return, const Description& serviceDescription) override;
    void checkToken(AuthResult& _return, const AuthToken& token, const std::string& sid, const std::string& otherDevice,
                    int32_t serviceVersion) override;
    bool revokeToken(const std::string& otherDevice) override;
    void getCurrentAuths(std::map<std::string, int32_t>& _return) override;
    void getCertData(std::string& _return, const std::string& keyData, const std::string& subjectName) override;
    void getKeyDataFor(std::string& _return, const std::string& deviceUuid) override;
    void getPrivateKeyData(std::string& _return) override;
    void getDeviceSerialNumberFor(std::string& _return, const std::string& deviceUuid) override;
    void getDeviceSerialNumberWithoutForceUpdateFor(std::string& _return, const std::string& deviceUuid) override;
    void getDeviceTypeFor(std::string& _return, const std::string& deviceUuid) override;
    void getDeviceTypeWithoutForceUpdateFor(std::string& _return, const std::string& deviceUuid) override;
    bool forceAuthDataUpdate() override;

private:
    std::shared_ptr<std::mutex> exchangeLock(const std::string& uuid);

    Authenticator& authenticator_;
    Exchange exchange_;
    std::mutex exchangeLocksMutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> exchangeLocks_;
};

} // namespace tidelink::service
