/*
 * Fetches another device's service list from its device manager over a fresh client and files it
 * in the ServiceRouter's hash cache. The two public entry points differ only in whether the client
 * goes over the device's own routes. Failures are logged with a stack trace and leave the result
 * unchanged.
 */
#include "core/registry/DeviceServicesFetch.h"

#include "core/registry/ServicesHash.h"

#include "interfaces/devicemanager/DeviceManager.h"
#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/transport/TTransportException.h>

namespace tidelink::service {

namespace {
constexpr char kLogTag[] = "avahi-util";
}

using tidelink::base::printStackTrace;

namespace {

// result is written only at the end, after every check has passed, so an early return or a caught
// exception leaves it as the caller had it.
void fetchServices(const Device& device, DeviceServices& result, const std::string& advertisedHash, bool itsRoutes) {
    try {
        // Only another device's list may be filed: this device's own
        // services are what its registrar holds.
        if (device.uuid.empty() || device.uuid == tidelink::service::stackPlatform().localDeviceId()) {
            TPLOGW("Not fetching services of a device that is not another device. UUID : %s", device.uuid.c_str());
            return;
        }
        // Only inet routes are tried, with the connect and read timeouts both set to 5000.
        const ClientFactory::OptionMap options = {
            {"ROUTE_ORDER", "inet"}, {"CONNECT_TIMEOUT", "5000"}, {"READ_TIMEOUT", "5000"}};
        const Description deviceManager = tidelink::service::DeviceManagerDescription();
        auto client = itsRoutes ? ClientFactory::getClientOverItsRoutes<DeviceManagerClient>(device, deviceManager, options)
                                : ClientFactory::getClient<DeviceManagerClient>(device, deviceManager, options);
        DeviceServices reply;
        client->getDeviceServices(reply);
        // The connection is closed before the list is filed, since only the reply is needed.
        client.reset();
        // A device manager speaks for its own device: one that reports
        // another id than the device was known by is not that device, and
        // nothing it lists is taken.
        if (reply.device.uuid != device.uuid) {
            TPLOGW_LIMITED("Not taking the services of %s: its device manager reports the id %s", device.uuid.c_str(),
                           reply.device.uuid.c_str());
            return;
        }

        ServiceRouter& router = ServiceRouter::getInstance();
        const std::string computedHash = make_ServicesHash(reply.services);
        // Filed under the hash computed from the list and also, when one was announced, under the
        // advertised hash, so a lookup by either one finds it even when the two differ.
        router.retrieveServiceHash(reply.services, computedHash);
        if (!advertisedHash.empty()) {
            router.retrieveServiceHash(reply.services, advertisedHash);
        }
        // Moved only after filing, because the move leaves reply.services empty.
        result.services = std::move(reply.services);
        // Keeps the device as it was passed in, not the reply's record of it.
        result.device = device;
        TPLOGI("Finished fetch_services_from_devmgr from %s, for hash %s, original hash %s", result.device.uuid.c_str(),
               computedHash.c_str(), advertisedHash.c_str());
    } catch (const apache::thrift::transport::TTransportException& e) {
        TPLOGE("** devmgr connection failed with TTransportException: exc=%s", e.what());
        printStackTrace(e.what());
    } catch (const std::exception& e) {
        TPLOGE("** devmgr connection failed with exception: exc=%s", e.what());
        printStackTrace(e.what());
    }
}

} // namespace

void fetch_services_from_devmgr(const Device& device, DeviceServices& result, const std::string& advertisedHash) {
    fetchServices(device, result, advertisedHash, false);
}

void fetch_announced_services_from_devmgr(const Device& device, DeviceServices& result,
                                          const std::string& advertisedHash) {
    fetchServices(device, result, advertisedHash, true);
}

} // namespace tidelink::service
