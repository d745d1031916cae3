/*
 * Implements four test handlers that answer with fixed, recognisable values and record each call.
 * Each override first calls CallLog::note, which runs the optional fail hook and then appends a
 * "method:arg:arg" line; after that the override fills its result from stubDescription or
 * stubDevice. A hook that throws therefore leaves neither a log line nor a filled result for that
 * call. The log sits behind a mutex, so a server thread can append while a test thread copies it
 * out with lines().
 */
#include "StubHandlers.h"

#include <utility>

namespace services_test {

using namespace tidelink::service;

// Appends under the mutex; lines_ therefore holds calls in the order their appends took the lock.
void CallLog::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can inspect it while other threads keep
// appending.
std::vector<std::string> CallLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// The hook gets only the method name, not the full line. If it throws, add is skipped and the
// caller's result assignment is never reached.
void CallLog::note(const std::string& method, std::string line) {
    if (fail) {
        fail(method);
    }
    add(std::move(line));
}

// Fixed accessLevel 2 and version 1 for every sid. For example, sid "zove.reg" gives friendlyName
// "Stub zove.reg".
Description stubDescription(const std::string& sid) {
    Description description;
    description.sid = sid;
    description.friendlyName = "Stub " + sid;
    description.accessLevel = 2;
    description.version = 1;
    return description;
}

Device stubDevice(const std::string& uuid) {
    Device device;
    device.friendlyName = "Stub device";
    device.uuid = uuid;
    Route route;
    route.__set_ipv4("127.0.0.1");
    route.__set_unsecurePort(4000);
    device.__set_routes({{"inet", route}});
    return device;
}

namespace {
// The separator depends on whether joined is still empty, not on position. So {"tcp","udp"} gives
// "tcp,udp", an empty vector gives "", and {"", "a"} gives "a" with no leading comma.
std::string join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        joined += (joined.empty() ? "" : ",") + text;
    }
    return joined;
}
} // namespace

// Echoes the description with the transports added to its friendlyName. For example, "X" with
// {"tcp","udp"} becomes "X|tcp,udp", and with no transports becomes "X|".
void StubRegistrar::registerService(Description& result, const Description& description,
                                    const std::vector<std::string>& internalTransportsSupported) {
    note("registerService", "registerService:" + description.sid + ":" + join(internalTransportsSupported));
    result = description;
    result.friendlyName += "|" + join(internalTransportsSupported);
}

// The callback service sid is the prefix plus "1", so "cb" gives "cb1". accessLevel, version and
// security appear only in the log line.
void StubRegistrar::registerCallback(DeviceCallback& result, const std::string& cbIdPrefix,
                                     const std::string& internalTransport, int32_t accessLevel, int16_t version,
                                     int32_t security) {
    note("registerCallback", "registerCallback:" + cbIdPrefix + ":" + internalTransport + ":" +
                                 std::to_string(accessLevel) + ":" + std::to_string(version) + ":" +
                                 std::to_string(security));
    result.device = stubDevice("dev-cpp");
    result.callbackService = stubDescription(cbIdPrefix + "1");
}

// Always answers with the single description "zove.reg".
void StubRegistrar::getLocalRegisteredServices(std::vector<Description>& result) {
    note("getLocalRegisteredServices", "getLocalRegisteredServices");
    result = {stubDescription("zove.reg")};
}

// Has no result; the call is visible only through its log line, with accountOnly written as "true"
// or "false".
void StubRegistrar::searchAll(const Description& sd, const std::vector<std::string>& explorerIds, bool accountOnly) {
    note("searchAll", "searchAll:" + sd.sid + ":" + join(explorerIds) + ":" + (accountOnly ? "true" : "false"));
}

// The one returned device's uuid is the filter's sid plus "-1", e.g. "zove.x" gives "zove.x-1".
void StubRegistrar::getKnownDevices(std::vector<Device>& result, const DescriptionFilter& filter) {
    note("getKnownDevices", "getKnownDevices:" + filter.sid);
    result = {stubDevice(filter.sid + "-1")};
}

void StubRegistrar::getFilteredServices(std::vector<Description>& result, const DescriptionFilter& filter) {
    note("getFilteredServices", "getFilteredServices:" + filter.sid);
    result = {stubDescription(filter.sid)};
}

void StubRegistrar::getAllServices(std::vector<DeviceServices>& result) {
    note("getAllServices", "getAllServices");
    DeviceServices entry;
    entry.device = stubDevice("dev-cpp");
    entry.services = {stubDescription("zove.reg")};
    result = {entry};
}

// The device argument is only logged; the answer is always "zove.dmgr".
void StubRegistrar::getServicesByDevice(std::vector<Description>& result, const Device& device) {
    note("getServicesByDevice", "getServicesByDevice:" + device.uuid);
    result = {stubDescription("zove.dmgr")};
}

// Delegates to getAllServices, so the log line reads "getAllServices" and the fail hook is called
// with that name, not this method's.
void StubRegistrar::getDevicesAndAllExplorerRoutes(std::vector<DeviceServices>& result) {
    getAllServices(result);
}

void StubRegistrar::getAvailableExplorers(std::vector<std::string>& result) {
    note("getAvailableExplorers", "getAvailableExplorers");
    result = {"mDNS"};
}

// For example, sid "s" gives "app:s".
void StubRegistrar::getAppId(std::string& result, const std::string& sid) {
    note("getAppId", "getAppId:" + sid);
    result = "app:" + sid;
}

// Callback handlers return nothing, so their only observable effect is the log line of device
// uuid, sid and explorer id.
void StubRegistrarCb::serviceAdded(const Device& device, const Description& description,
                                   const std::string& explorerId) {
    note("serviceAdded", "serviceAdded:" + device.uuid + ":" + description.sid + ":" + explorerId);
}

void StubRegistrarCb::serviceRemoved(const Device& device, const Description& description,
                                     const std::string& explorerId) {
    note("serviceRemoved", "serviceRemoved:" + device.uuid + ":" + description.sid + ":" + explorerId);
}

void StubRegistrarCb::searchComplete(const std::string& explorerId) {
    note("searchComplete", "searchComplete:" + explorerId);
}

void StubRegistrarCb::discoveryComplete(const std::string& explorerId) {
    note("discoveryComplete", "discoveryComplete:" + explorerId);
}

// The secret is derived only from the authenticator's uuid and the nonce is always 7.
// serviceDescription and useManualApproval appear only in the log.
void StubAuthDaemonInternal::getToken(AuthToken& result, const Description& serviceDescription,
                                      const Device& authenticator, bool useManualApproval) {
    note("getToken", "getToken:" + serviceDescription.sid + ":" + authenticator.uuid + ":" +
                         (useManualApproval ? "true" : "false"));
    result.hashedSecret = "token-for-" + authenticator.uuid;
    result.nonce = 7;
}

void StubAuthDaemonInternal::checkToken(AuthResult& result, const AuthToken& token, const std::string& sid,
                                        const std::string& otherDevice, int32_t serviceVersion) {
    // The nonce is written in decimal in the log line.
    note("checkToken", "checkToken:" + token.hashedSecret + ":" + std::to_string(token.nonce) + ":" + sid + ":" +
                           otherDevice + ":" + std::to_string(serviceVersion));
    // Recognisable verdicts: SUCCESS only for a token that carries verified data.
    result.result = token.__isset.verifiedData ? AuthResultCode::SUCCESS : AuthResultCode::NOT_AUTHORIZED;
    // For example, serviceVersion 3 gives currentHighLevel 300.
    result.currentHighLevel = serviceVersion * 100;
}

// Returns true only for the literal device id "known"; any other id gives false.
bool StubAuthDaemonInternal::revokeToken(const std::string& otherDevice) {
    note("revokeToken", "revokeToken:" + otherDevice);
    return otherDevice == "known";
}

void StubAuthDaemonInternal::getCurrentAuths(std::map<std::string, int32_t>& result) {
    note("getCurrentAuths", "getCurrentAuths");
    result = {{"dev-a", 100}, {"dev-b", 1337}};
}

// The prefix is built with an explicit length of 2, because a C-string constructor would stop at
// the leading NUL. The result therefore starts with a NUL and a 0xff byte before the text.
void StubAuthDaemonInternal::getCertData(std::string& result, const std::string& keyData,
                                         const std::string& subjectName) {
    note("getCertData", "getCertData:" + keyData + ":" + subjectName);
    result = std::string("\0\xff", 2) + "cert:" + keyData + ":" + subjectName;
}

void StubDeviceManager::registerUserListener(const DeviceCallback& listener, bool returnUserInfo) {
    note("registerUserListener",
         "registerUserListener:" + listener.device.uuid + ":" + (returnUserInfo ? "true" : "false"));
}

// firstName is set through __set_firstName, so the optional field is flagged present while empty.
// This separates "set but empty" from "not set".
void StubDeviceManager::getCurrentUserInfo(UserInfo& result, bool returnUserinfo) {
    note("getCurrentUserInfo", std::string("getCurrentUserInfo:") + (returnUserinfo ? "true" : "false"));
    result.userId = "user-1";
    result.__set_firstName("");
}

void StubDeviceManager::getDeviceServices(DeviceServices& result) {
    note("getDeviceServices", "getDeviceServices");
    result.device = stubDevice("dev-cpp");
    result.services = {stubDescription("zove.dmgr"), stubDescription("zove.tp")};
}

// Logs only the count of incoming services, then delegates to getDeviceServices. One call
// therefore adds two log lines and runs the fail hook twice, once under each method name.
void StubDeviceManager::exchangeDeviceServices(DeviceServices& result, const DeviceServices& deviceServices,
                                               const std::string& explorerId) {
    note("exchangeDeviceServices", "exchangeDeviceServices:" + deviceServices.device.uuid + ":" +
                                       std::to_string(deviceServices.services.size()) + ":" + explorerId);
    getDeviceServices(result);
}

// Only the number of descriptions is logged, not their contents.
void StubDeviceManager::remoteServicesFound(const Device& remoteDevice,
                                            const std::vector<Description>& serviceDescriptions,
                                            const std::string& explorerId) {
    note("remoteServicesFound", "remoteServicesFound:" + remoteDevice.uuid + ":" +
                                    std::to_string(serviceDescriptions.size()) + ":" + explorerId);
}

} // namespace services_test
