/*
 * Sends one HEAD request on its serial worker to the address beside ours, then reports on the main
 * queue whether the failure was ENETUNREACH. alive_ guards the hop back: the destructor clears it,
 * so a completion queued for a destroyed probe is dropped.
 */
#include "app/network/NeighbourProbe.h"

#include "app/network/LanAddress.h"

#include <cerrno>
#include <charconv>

namespace orbelle::app {

NeighbourProbe::NeighbourProbe(tidelink::base::MainQueue& mainQueue, Limits limits)
    : mainQueue_(mainQueue), limits_(limits), alive_(std::make_shared<bool>(true)) {}

NeighbourProbe::~NeighbourProbe() { *alive_ = false; }

std::optional<std::string> NeighbourProbe::neighbourOf(const std::string& address) {
    if (address.empty() || address == LanAddress::kNone)
        return std::nullopt;
    const auto dot = address.rfind('.');
    const std::string last = dot == std::string::npos ? address : address.substr(dot + 1);
    long part = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), part);
    if (last.empty() || error != std::errc() || end != last.data() + last.size())
        return std::nullopt;
    const long neighbour = part == 254 ? part - 1 : part + 1;
    return (dot == std::string::npos ? std::string() : address.substr(0, dot + 1)) + std::to_string(neighbour);
}

bool NeighbourProbe::notConnected(const HttpResponse& response) {
    return response.outcome == HttpResponse::Outcome::Failed && response.osErrno == ENETUNREACH;
}

void NeighbourProbe::probe(const std::string& ownAddress, Completion completion) {
    const auto neighbour = neighbourOf(ownAddress);
    if (!neighbour)
        return;
    HttpRequest request;
    request.url = "http://" + *neighbour;
    request.method = "HEAD";
    // With no redirects, a reply from the neighbour is never followed anywhere else.
    request.maxRedirects = 0;
    request.connectTimeout = limits_.timeout;
    request.totalTimeout = limits_.timeout;
    std::weak_ptr<bool> alive = alive_;
    worker_.post([this, request, alive, completion = std::move(completion)] {
        const auto response = HttpFetch::perform(request);
        const bool notConnected = NeighbourProbe::notConnected(response);
        // The main queue outlives this object; whether it still lives is
        // asked there.
        mainQueue_.post([alive, completion, notConnected] {
            const auto living = alive.lock();
            // A false value, set first in the destructor, drops the answer even while the shared
            // flag itself still exists.
            if (living && *living)
                completion(notConnected);
        });
    });
}

} // namespace orbelle::app
