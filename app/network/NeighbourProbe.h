#pragma once

// Whether the local network can be reached at all: one HEAD request to the
// address beside ours. Only "the network is unreachable" counts as not
// connected; refusal, no host and time-outs are what an unused neighbour
// address gives on a working network.

#include "app/network/HttpFetch.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::app {

struct NeighbourProbeLimits {
    std::chrono::milliseconds timeout{1000};
};

class NeighbourProbe {
public:
    // True when the network could not be reached.
    using Completion = std::function<void(bool notConnected)>;

    using Limits = NeighbourProbeLimits;

    explicit NeighbourProbe(tidelink::base::MainQueue& mainQueue, Limits limits = {});
    // Waits for a request under way (at most the time-out); its answer is
    // dropped.
    ~NeighbourProbe();
    NeighbourProbe(const NeighbourProbe&) = delete;
    NeighbourProbe& operator=(const NeighbourProbe&) = delete;

    // The address with its last dotted part X replaced by X - 1 when X is
    // 254, else by X + 1 (".255" gives "256", which no host has); none for
    // "0.0.0.0" or an address without a last part.
    static std::optional<std::string> neighbourOf(const std::string& address);
    // Whether an answer means the network cannot be reached: only a failed
    // connect with ENETUNREACH.
    static bool notConnected(const HttpResponse& response);

    // Sends the request on a worker; the completion runs on the main queue
    // while this object lives. Nothing is sent for an address without a
    // neighbour.
    void probe(const std::string& ownAddress, Completion completion);

private:
    tidelink::base::MainQueue& mainQueue_;
    Limits limits_;
    std::shared_ptr<bool> alive_;
    tidelink::base::SerialQueue worker_{"neighbour-probe"};
};

} // namespace orbelle::app
