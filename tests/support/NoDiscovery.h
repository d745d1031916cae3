/*
 * Implements the discovery interface with bodies that do nothing, so a registrar built on it runs
 * without announcing or finding any service.
 */
#pragma once

#include "core/registry/DiscoveryManagerIf.h"

#include <string>
#include <vector>

namespace orbelletest {

// Discovery that announces and finds nothing, for a registrar run without a
// network.
class NoDiscovery final : public tidelink::service::DiscoveryManagerIf {
public:
    using Description = tidelink::service::Description;

    // Reports not running even after initialize or startAll, since neither changes any state.
    bool isRunning() override { return false; }
    void initialize() override {}
    void stop() override {}
    void createService(const Description&) override {}
    void removeService(const Description&) override {}
    void search(const Description&) override {}
    void cancelSearch(const Description&) override {}
    void startAll() override {}
    void startExplorer(const std::string&) override {}
    void stopExplorer(const std::string&) override {}
    // Leaves the caller's vector as it was rather than clearing it.
    void getAvailableExplorers(std::vector<std::string>&) override {}
    void refreshAll() override {}
    void createServiceOnExplorer(const Description&, const std::string&) override {}
};

} // namespace orbelletest
