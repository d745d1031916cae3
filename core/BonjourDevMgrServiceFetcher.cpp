/*
 * Runs one device-manager fetch for one device on a pool worker and reports the outcome to the
 * "bonjour-exp" messenger. The constructor falls back to fetch_announced_services_from_devmgr when
 * no fetch is given. run() fills a fresh DeviceServices through the fetch, then posts a
 * ResolveComplete message whether the fetch returned or threw a std::exception.
 */
#include "core/BonjourDevMgrServiceFetcher.h"

#include "core/DeviceServicesFetch.h"
#include "core/ExplorerMessage.h"
#include "core/MessageableThread.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <exception>

namespace {
constexpr char kLogTag[] = "bonjour-explorer";
}

namespace tidelink::service {

BonjourDevMgrServiceFetcher::BonjourDevMgrServiceFetcher(const Device& device, const std::string& serviceHash,
                                                         const std::string& name, Fetch fetch)
    : m_Device(device), m_ServiceHash(serviceHash), m_Name(name), fetch_(std::move(fetch)) {
    if (!fetch_) {
        // An empty std::function would throw on the call in run(); the default keeps fetch_
        // callable.
        fetch_ = fetch_announced_services_from_devmgr;
    }
}

void BonjourDevMgrServiceFetcher::run() {
    tidelink::base::setCurrentThreadName("BonjourDevMgrServiceFetcher");
    TPLOGI("Fetching: serviceHash = %s, device=%s", m_ServiceHash.c_str(), m_Device.uuid.c_str());
    DeviceServices result;
    try {
        fetch_(m_Device, result, m_ServiceHash);
    } catch (const std::exception& e) {
        // The fetch reports its own failures; anything else must not end the pool's worker.
        TPLOGE("** devmgr connection failed with exception: exc=%s", e.what());
        // Discards whatever the fetch partly wrote, so the message carries an empty DeviceServices
        // rather than a half-filled one.
        result = DeviceServices();
    }
    TPLOGI("Fetch complete: serviceHash = %s, device=%s", m_ServiceHash.c_str(), m_Device.uuid.c_str());
    // Positions: 0 is the discovery source tag, 1 the fetched services and 2 the announcement name
    // from the constructor.
    auto* message = new ExplorerMessage(ExplorerMessage::ResolveComplete);
    message->setPositional(0, std::string("mDNS"));
    message->setPositional(1, result);
    message->setPositional(2, m_Name);
    tidelink::base::MessageableThread::postTo("bonjour-exp", message);
}

} // namespace tidelink::service
