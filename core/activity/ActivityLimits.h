#pragma once

#include <chrono>
#include <map>
#include <string>

namespace tidelink::service::activity {

// Limits and time-outs of the activity group; tests shrink them.
struct ActivityLimits {
    // How long a subscription lives after it is made or renewed.
    std::chrono::milliseconds subscriptionLifetime{600000};
    // Connections to other devices' providers and callbacks: one that
    // cannot be reached or stalls must not hold the others back for long.
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 15000;
    int writeTimeoutMs = 15000;
    // The longest a read on an accepted connection waits: the provider is
    // reachable from the network, and each server serves one connection at
    // a time.
    int receiveTimeoutMs = 15000;

    // The client-factory options of connections to other devices.
    std::map<std::string, std::string> peerOptions() const {
        return {{"CONNECT_TIMEOUT", std::to_string(connectTimeoutMs)},
                {"READ_TIMEOUT", std::to_string(readTimeoutMs)},
                {"WRITE_TIMEOUT", std::to_string(writeTimeoutMs)}};
    }
};

} // namespace tidelink::service::activity
