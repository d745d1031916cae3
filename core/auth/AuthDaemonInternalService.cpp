/*
 * Serves in-process auth requests over the Authenticator. getToken hands out a cached token or
 * runs a secret exchange to make one. checkToken judges a token against the access level of a
 * locally registered service. The revoke and listing calls pass straight through. Secret exchanges
 * are serialised per peer uuid through mutexes created on demand. The certificate, key, serial and
 * type queries answer with empty strings, and forceAuthDataUpdate answers false.
 */
#include "core/auth/AuthDaemonInternalService.h"

#include "core/auth/Authenticator.h"
#include "interfaces/registrar/Registrar.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/thrift/core/AuthRecordPrinters.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <stdexcept>

namespace {
constexpr char kLogTag[] = "authd.in";
}

namespace tidelink::service {

AuthDaemonInternalService::AuthDaemonInternalService(Authenticator& authenticator, Exchange exchange)
    : authenticator_(authenticator), exchange_(std::move(exchange)) {
    if (!exchange_) {
        // The default captures this, so it calls the authenticator held by reference, which must
        // outlive the service.
        exchange_ = [this](int32_t level, const Device& peer, bool useManualApproval) {
            authenticator_.runSecretExchange(level, peer, useManualApproval);
        };
    }
}

AuthDaemonInternalService::~AuthDaemonInternalService() { TPLOGD("~AuthDaemonInternalService"); }

// One mutex per uuid, made on first use and kept in the map. It is handed out as a shared_ptr, so
// a caller can lock it after exchangeLocksMutex_ is released.
std::shared_ptr<std::mutex> AuthDaemonInternalService::exchangeLock(const std::string& uuid) {
    std::lock_guard<std::mutex> guard(exchangeLocksMutex_);
    std::shared_ptr<std::mutex>& lock = exchangeLocks_[uuid];
    if (!lock) {
        lock = std::make_shared<std::mutex>();
    }
    return lock;
}

void AuthDaemonInternalService::getToken(AuthToken& _return, const Description& serviceDescription,
                                         const Device& authenticator, bool useManualApproval) {
    TPLOGI("getToken(%s)", toString(authenticator).c_str());
    // The service's access level is mapped to an auth level once and used for every lookup below.
    const int32_t level = authLevelForAccessLevel(serviceDescription.accessLevel);
    try {
        _return = authenticator_.token_nowait(level, authenticator, serviceDescription);
        TPLOGI("token cached: %s", toString(_return).c_str());
        return;
    } catch (const std::out_of_range&) {
    }
    // Only callers that found no record get here. They queue on their peer's own mutex, so
    // exchanges with different peers run side by side.
    std::shared_ptr<std::mutex> lock = exchangeLock(authenticator.uuid);
    std::lock_guard<std::mutex> exchange(*lock);
    try {
        // The exchange another caller just finished may have made the record.
        _return = authenticator_.token_nowait(level, authenticator, serviceDescription);
        TPLOGI("token cached: %s", toString(_return).c_str());
        return;
    } catch (const std::out_of_range&) {
    }
    // The exchange runs with the peer's mutex held; if it leaves no record, this last lookup's
    // std::out_of_range reaches the caller.
    exchange_(level, authenticator, useManualApproval);
    _return = authenticator_.token_nowait(level, authenticator, serviceDescription);
    TPLOGI("token produced: %s", toString(_return).c_str());
}

void AuthDaemonInternalService::getTokenForInternalRoute(AuthToken& _return, const Description& /*serviceDescription*/) {
    _return = AuthToken();
}

void AuthDaemonInternalService::checkToken(AuthResult& _return, const AuthToken& token, const std::string& sid,
                                           const std::string& otherDevice, int32_t serviceVersion) {
    TPLOGI("checkToken(uuid=[%s], sid=[%s], token=[%s], svc-version=%d)", otherDevice.c_str(), sid.c_str(),
           toString(token).c_str(), serviceVersion);
    std::vector<Description> services;
    {
        // The registrar is asked for this device's registered services on every check, and its
        // client goes out of scope right after.
        auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
        registrar->getLocalRegisteredServices(services);
    }
    // With no service of this sid, level stays 0 and verifiedData stays empty, and the
    // authenticator judges the token with those.
    int32_t level = 0;
    std::string verifiedData;
    for (const Description& service : services) {
        if (service.sid != sid) {
            continue;
        }
        // Compared whether or not the oldest version is marked as set.
        if (serviceVersion < service.minSupportedVersion) {
            throw tidelink::base::Exception("service version is too old");
        }
        level = authLevelForAccessLevel(service.accessLevel);
        // Verified data is made only for services whose access level has the DOVAVA bit set.
        if ((service.accessLevel & AccessLevel::DOVAVA) != 0 && !service.sid.empty()) {
            verifiedData = makeVerifiedData(service.sid);
        }
        break;
    }
    _return = authenticator_.checkToken(token, level, otherDevice, verifiedData);
    TPLOGI("checkToken(result=[%s])", toString(_return).c_str());
}

bool AuthDaemonInternalService::revokeToken(const std::string& otherDevice) {
    TPLOGI("revokeToken(dev=%s)", otherDevice.c_str());
    return authenticator_.removeRecords(otherDevice);
}

void AuthDaemonInternalService::getCurrentAuths(std::map<std::string, int32_t>& _return) {
    TPLOGI("getCurrentAuths()");
    _return = authenticator_.getCurrentAuths();
}

void AuthDaemonInternalService::getCertData(std::string& _return, const std::string&, const std::string&) {
    _return.clear();
}
void AuthDaemonInternalService::getKeyDataFor(std::string& _return, const std::string&) { _return.clear(); }
void AuthDaemonInternalService::getPrivateKeyData(std::string& _return) { _return.clear(); }
void AuthDaemonInternalService::getDeviceSerialNumberFor(std::string& _return, const std::string&) { _return.clear(); }
void AuthDaemonInternalService::getDeviceSerialNumberWithoutForceUpdateFor(std::string& _return, const std::string&) {
    _return.clear();
}
void AuthDaemonInternalService::getDeviceTypeFor(std::string& _return, const std::string&) { _return.clear(); }
void AuthDaemonInternalService::getDeviceTypeWithoutForceUpdateFor(std::string& _return, const std::string&) {
    _return.clear();
}
bool AuthDaemonInternalService::forceAuthDataUpdate() { return false; }

} // namespace tidelink::service
