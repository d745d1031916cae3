/*
 * Declares the shared call log and the four stub handlers. Each stub derives from a generated Null
 * handler and from CallLog, so the handler object itself carries its log and fail hook. A test can
 * hand one stub to a server and later read lines() from the same object.
 */
#pragma once

// Handlers for tests only: each answers a few methods with recognisable
// values, notes what it was called with, and can be told to fail. Every
// other method keeps the generated do-nothing answer (a result in its new
// state).

#include "interfaces/authd/AuthDaemonInternal.h"
#include "interfaces/devicemanager/DeviceManager.h"
#include "interfaces/registrar/Registrar.h"
#include "interfaces/registrar/RegistrarCb.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace services_test {

// What a stub was called with, as "method:arg:arg..." lines; shared by the
// stubs and safe to read from a test thread while a server thread writes.
class CallLog {
public:
    // Public, so code outside the stubs can also append lines; note is the path the stubs use.
    void add(std::string line);
    // Returns a snapshot copy, not a reference into the guarded vector.
    std::vector<std::string> lines() const;

    // Runs before every noted call; a test sets it to throw.
    std::function<void(const std::string& method)> fail;

protected:
    // Protected, so only the stub subclasses record calls through the fail-then-add sequence.
    void note(const std::string& method, std::string line);

private:
    // Mutable so that the const lines() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Exposed so tests can build expected values equal to what the stubs return.
tidelink::service::Description stubDescription(const std::string& sid);
tidelink::service::Device stubDevice(const std::string& uuid);

// Overrides one registrar method per answer the stub gives. getDevicesAndAllExplorerRoutes is
// logged under the name getAllServices.
class StubRegistrar : public tidelink::service::RegistrarNull, public CallLog {
public:
    void registerService(tidelink::service::Description& result, const tidelink::service::Description& description,
                         const std::vector<std::string>& internalTransportsSupported) override;
    void registerCallback(tidelink::service::DeviceCallback& result, const std::string& cbIdPrefix,
                          const std::string& internalTransport, int32_t accessLevel, int16_t version,
                          int32_t security) override;
    void getLocalRegisteredServices(std::vector<tidelink::service::Description>& result) override;
    void searchAll(const tidelink::service::Description& sd, const std::vector<std::string>& explorerIds,
                   bool accountOnly) override;
    void getKnownDevices(std::vector<tidelink::service::Device>& result,
                         const tidelink::service::DescriptionFilter& filter) override;
    void getFilteredServices(std::vector<tidelink::service::Description>& result,
                             const tidelink::service::DescriptionFilter& filter) override;
    void getAllServices(std::vector<tidelink::service::DeviceServices>& result) override;
    void getServicesByDevice(std::vector<tidelink::service::Description>& result,
                             const tidelink::service::Device& device) override;
    void getDevicesAndAllExplorerRoutes(std::vector<tidelink::service::DeviceServices>& result) override;
    void getAvailableExplorers(std::vector<std::string>& result) override;
    void getAppId(std::string& result, const std::string& sid) override;
};

// Every override here only logs; none has a result.
class StubRegistrarCb : public tidelink::service::RegistrarCbNull, public CallLog {
public:
    void serviceAdded(const tidelink::service::Device& device, const tidelink::service::Description& description,
                      const std::string& explorerId) override;
    void serviceRemoved(const tidelink::service::Device& device, const tidelink::service::Description& description,
                        const std::string& explorerId) override;
    void searchComplete(const std::string& explorerId) override;
    void discoveryComplete(const std::string& explorerId) override;
};

// checkToken's verdict depends only on whether the token's verifiedData flag is set.
class StubAuthDaemonInternal : public tidelink::service::AuthDaemonInternalNull, public CallLog {
public:
    void getToken(tidelink::service::AuthToken& result, const tidelink::service::Description& serviceDescription,
                  const tidelink::service::Device& authenticator, bool useManualApproval) override;
    void checkToken(tidelink::service::AuthResult& result, const tidelink::service::AuthToken& token,
                    const std::string& sid, const std::string& otherDevice, int32_t serviceVersion) override;
    bool revokeToken(const std::string& otherDevice) override;
    void getCurrentAuths(std::map<std::string, int32_t>& result) override;
    void getCertData(std::string& result, const std::string& keyData, const std::string& subjectName) override;
};

// exchangeDeviceServices produces two log lines because it calls getDeviceServices.
class StubDeviceManager : public tidelink::service::DeviceManagerNull, public CallLog {
public:
    void registerUserListener(const tidelink::service::DeviceCallback& listener, bool returnUserInfo) override;
    void getCurrentUserInfo(tidelink::service::UserInfo& result, bool returnUserinfo) override;
    void getDeviceServices(tidelink::service::DeviceServices& result) override;
    void exchangeDeviceServices(tidelink::service::DeviceServices& result,
                                const tidelink::service::DeviceServices& deviceServices,
                                const std::string& explorerId) override;
    void remoteServicesFound(const tidelink::service::Device& remoteDevice,
                             const std::vector<tidelink::service::Description>& serviceDescriptions,
                             const std::string& explorerId) override;
};

} // namespace services_test
