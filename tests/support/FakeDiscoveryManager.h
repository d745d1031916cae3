#pragma once

// The player API's discovery manager as a test drives it: it records the
// listeners it is given and delivers the endpoint lists the test publishes,
// filtered for each listener, on the publishing thread.

#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "tideplay/core/TidePlay.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orbelletest {

using tideplay::ServiceEndpoint;

class FakeDiscoveryManager : public tideplay::DiscoveryManager {
public:
    void addListener(std::shared_ptr<tideplay::DiscoveryListener> listener,
                     std::shared_ptr<tideplay::ServiceEndpointFilter> filter) override {
        if (failAddListener) {
            throw std::runtime_error("registrar gone");
        }
        std::vector<ServiceEndpoint> known;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listeners_.emplace_back(listener, filter);
            known = filtered(filter);
        }
        // As the stack does: the whole list once per known endpoint.
        for (std::size_t i = 0; i < known.size(); ++i) {
            listener->servicesAvailable(known);
        }
    }
    void removeListener(std::shared_ptr<tideplay::DiscoveryListener>) override {}
    bool refresh(std::shared_ptr<tideplay::DiscoveryListener>) override { return true; }

    void publish(std::vector<ServiceEndpoint> endpoints) {
        std::vector<std::pair<std::shared_ptr<tideplay::DiscoveryListener>, std::vector<ServiceEndpoint>>> calls;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            known_ = std::move(endpoints);
            for (auto& [listener, filter] : listeners_) {
                calls.emplace_back(listener, filtered(filter));
            }
        }
        for (auto& [listener, list] : calls) {
            listener->servicesAvailable(list);
        }
    }

    std::atomic<bool> failAddListener{false};

private:
    std::vector<ServiceEndpoint> filtered(const std::shared_ptr<tideplay::ServiceEndpointFilter>& filter) {
        std::vector<ServiceEndpoint> out;
        for (const auto& e : known_) {
            if (filter->matches(e)) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::mutex mutex_;
    std::vector<std::pair<std::shared_ptr<tideplay::DiscoveryListener>, std::shared_ptr<tideplay::ServiceEndpointFilter>>>
        listeners_;
    std::vector<ServiceEndpoint> known_;
};

} // namespace orbelletest
