/*
 * Builds what this device says about itself to the protocol: two ids, the device record with its
 * route, the capabilities, the OS details and the account settings. Each id is looked up first in
 * the process-wide Configuration, then in the persisted store, and is generated only when both are
 * empty. Whatever is found or made is written back into the configuration so that later calls
 * return early. Only the virtual device id is made under a lock, and the device id falls back to
 * it. Routes and OS details are read afresh on every call.
 */
#include "platform/linux/LocalIdentity.h"

#include "sdk/cpp/core/ExternalPorts.h"
#include "platform/linux/IdentityText.h"
#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/PersistedStore.h"
#include "platform/linux/SystemInfo.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

using tidelink::base::hashForLog;
using tidelink::base::hexlify;
using tidelink::service::makeInetRoute;
using tidelink::base::Exception;
using tidelink::service::TidelinkConstants;
using tidelink::service::makeHardwareRoute;

namespace tideplay {

namespace {
constexpr char kLogTag[] = "identity";

constexpr char kVirtualDeviceIdKey[] = "virtual-device-id";
constexpr char kDeviceIdKey[] = "device-id";

tidelink::base::Configuration& configuration() {
    return tidelink::base::Configuration::getInstance();
}

// Made on first use and never destroyed, like every process-wide lock here.
std::mutex& virtualDeviceIdMutex() {
    // Held through a pointer that is never deleted, so a thread still calling during static
    // destruction does not lock a destroyed mutex.
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Turns raw bytes such as a link-layer address into printable hex for the log.
std::string hexOf(const std::string& bytes) {
    return hexlify(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Named so that the sink sees the function name "os_version".
void os_version(const std::string& name, const std::string& version, const std::string& major,
                const std::string& minor) {
    TPLOGD("myDevice osName=%s, osVersion=%s, osMajorVersion=%s, osMinVersion=%s", name.c_str(), version.c_str(),
           major.c_str(), minor.c_str());
}

} // namespace

std::string myVirtualDeviceId() {
    // Fast path without the lock once any caller has stored an id in the configuration.
    std::string id = configuration().getOrDefault(kVirtualDeviceIdKey, "");
    if (!id.empty()) {
        return id;
    }
    std::lock_guard lock(virtualDeviceIdMutex());
    // A caller that waited here finds the id the first one made, even when
    // the store could not keep it.
    id = configuration().getOrDefault(kVirtualDeviceIdKey, "");
    if (!id.empty()) {
        return id;
    }
    // An id kept from an earlier run is copied into the configuration, so the fast path answers
    // the next call.
    const std::string persisted = getPersistedValueForKey(kVirtualDeviceIdKey);
    TPLOGI("Retrieved persisted id is :%s:", persisted.c_str());
    if (!persisted.empty()) {
        configuration().set(kVirtualDeviceIdKey, persisted);
        return persisted;
    }
    const std::string appId = getAppId();
    const std::string random = randomString(32);
    // The hex of the hash of the app id plus 32 random characters, followed by the first 24 of
    // those same characters, so the result is the hash's hex length plus 24 characters long.
    id = hashToHex(hashText(appId + random)) + random.substr(0, 24);
    TPLOGI("appId:%s: and randomId :%s: virtualDeviceId :%s:", appId.c_str(), random.c_str(), id.c_str());
    configuration().set(kVirtualDeviceIdKey, id);
    persist(kVirtualDeviceIdKey, id);
    return id;
}

std::string myDeviceId() {
    std::string id = configuration().getOrDefault(kDeviceIdKey, "");
    if (!id.empty()) {
        return id;
    }
    // Takes no lock of its own; only the virtual id below is generated under one.
    id = getPersistedValueForKey(kDeviceIdKey);
    if (!id.empty()) {
        configuration().set(kDeviceIdKey, id);
        return id;
    }
    // On a fresh installation the device id takes the virtual id's value, so both persisted keys
    // then hold the same text.
    id = myVirtualDeviceId();
    configuration().set(kDeviceIdKey, id);
    persist(kDeviceIdKey, id);
    return id;
}

std::map<std::string, tidelink::service::Route> myRoutes() {
    std::map<std::string, tidelink::service::Route> routes;
    // Flags 0 ask for an interface that is up and running; the second try accepts one that is only
    // up.
    std::string interfaceName = getActiveInterfaceName(0);
    if (interfaceName.empty()) {
        interfaceName = getActiveInterfaceName(IFF_UP);
    }
    if (interfaceName.empty()) {
        // Without any active interface the map is empty: there is no inet entry at all, not even a
        // hardware-only route.
        return routes;
    }
    const std::string& channel = TidelinkConstants::get().channelInet;
    // Peers get the placeholder, never this machine's MAC.
    const std::string hardwareAddress = peerHardwareAddress();
    try {
        // Both addresses from the interface the route is for: a bridge or a
        // tunnel listed later would give the TV an address it cannot reach.
        const std::string ipv4 = getInterfaceAddress(AF_INET, interfaceName);
        // An address that cannot be read arrives here as an empty string, because
        // getInterfaceAddress returns empty instead of throwing.
        const std::string ipv6 = getInterfaceAddress(AF_INET6, interfaceName);
        tidelink::service::Route route =
            makeInetRoute(ipv4, ipv6, tidelink::service::externalPlainPort(), tidelink::service::externalSecurePort());
        route.__set_hardwareAddr(hardwareAddress);
        routes[channel] = route;
        TPLOGD("IP routes: ipv4[addr:%s, hwAddr:%s", hashForLog(ipv4).c_str(), hexOf(hardwareAddress).c_str());
        TPLOGD("IP routes: ipv6[addr:%s, hwAddr:%s", hashForLog(ipv6).c_str(), hexOf(hardwareAddress).c_str());
    } catch (const Exception& e) {
        TPLOGW("No IP network found: %s", e.what());
        routes[channel] = makeHardwareRoute(hardwareAddress);
    }
    return routes;
}

tidelink::service::Device myDevice() {
    tidelink::service::Device device;
    const std::string name = configuration().getOrDefault("device-name", "");
    // A non-empty "device-name" setting wins over the host name; getHostName throws when the
    // system call fails.
    device.friendlyName = name.empty() ? getHostName() : name;
    // The uuid is the virtual device id, so a configured or persisted "device-id" does not change
    // what peers see here.
    device.uuid = myVirtualDeviceId();
    device.deviceType = 0;
    device.__set_routes(myRoutes());
    device.__set_accountHint(myAccountHint());
    return device;
}

tidelink::service::Dictionary myCapabilities() {
    const TidelinkConstants& constants = TidelinkConstants::get();
    tidelink::service::Dictionary capabilities;
    capabilities.version = 1;
    capabilities.entries[constants.capabilityDisplayType] = constants.displayTypeLcd;
    capabilities.entries[constants.capabilityAudioSupport] = "true";
    capabilities.entries[constants.capabilityKeyboardSupport] = "true";
    capabilities.entries[constants.capabilityVideoSupport] = "true";
    return capabilities;
}

tidelink::service::ExtendedInfo myExtendedInfo() {
    tidelink::service::ExtendedInfo info;
    info.__set_capabilities(myCapabilities());
    const std::string name = getOSName();
    const std::string version = getOSVersion();
    // For example, a version "22.04" gives major "22" and minor "04", so OSMajor is the OS name
    // followed by " 22"; a version without a dot gives minor "0".
    const std::vector<std::string> parts = split(version, '.');
    const std::string& major = parts[0];
    const std::string minor = parts.size() > 1 ? parts[1] : "0";
    os_version(name, version, major, minor);
    info.OSMajor = name + " " + major;
    info.OSMinor = minor;
    info.manufacturer = "unknown";
    info.model = "desktop";
    return info;
}

std::string myAccountHint() {
    return configuration().getOrDefault("account-hint", "");
}

std::string myAccountId() {
    // The default argument is evaluated before the lookup, so the shared values are read from the
    // persisted store even when "account-id" is set.
    return configuration().getOrDefault("account-id", sharedAuthValues().defaultAccountId);
}

tidelink::service::SharedAuthValues sharedAuthValues() {
    // Hands over the persisted-store lookup itself, so fromSettings reads each setting it needs by
    // key.
    return tidelink::service::SharedAuthValues::fromSettings(getPersistedValueForKey);
}

std::string myDeviceType() {
    return configuration().get("zove-device-type");
}

std::string defaultProtocol() {
    return "bin";
}

} // namespace tideplay
