#pragma once

#include "streaming/AddressPolicy.h"
#include "streaming/ProxyEnvironment.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orbelletest {

// A stream proxy's owner on loopback: its origins there, once they listen,
// are the services inside this machine that the proxy may reach, and a
// loopback address may stand for a TV's. Header only: include it from a
// target that links the stream proxy.
class LoopbackProxyEnvironment final : public orbelle::streaming::ProxyEnvironment {
public:
    std::string lanAddress() override { return "127.0.0.1"; }
    std::vector<orbelle::streaming::AddressPolicy::Exception> servicesInside() override {
        std::lock_guard lock(mutex_);
        return services_;
    }
    void addServiceInside(std::uint16_t port, const std::string& address = "127.0.0.1") {
        std::lock_guard lock(mutex_);
        services_.push_back({address, address, port});
    }
    std::vector<std::string> tvAddresses() override {
        std::lock_guard lock(mutex_);
        return tvs_;
    }
    void addTv(const std::string& address) {
        std::lock_guard lock(mutex_);
        tvs_.push_back(address);
    }

private:
    std::mutex mutex_;
    std::vector<orbelle::streaming::AddressPolicy::Exception> services_;
    std::vector<std::string> tvs_;
};

} // namespace orbelletest
