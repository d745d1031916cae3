#pragma once

// The hand-off's three requests (the HLS probe, the master playlist and the
// video site's page), one at a time on a worker of their own; each answer
// comes back on the main queue, in the order asked.

#include "app/cast/HlsMasterPlaylist.h"
#include "app/network/HttpFetch.h"
#include "app/base/ProductAddresses.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/SerialQueue.h"
#include "streaming/AddressPolicy.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbelle::app {

struct HandoffRequestLimits {
    // The whole request, idle or not: a server that keeps sending still ends.
    std::chrono::milliseconds total{3000};
    // A longer master playlist counts as one without variants.
    std::size_t masterBytes = 1u << 20;
    // Each lookup of a host name one master's variants give; they run side
    // by side, and the read waits no longer than this for them all. A name
    // not answered by then cannot be placed (its variant is not offered).
    std::chrono::milliseconds lookups{2000};
};

// Where the hosts a master names lie: what the computer and the TVs hold,
// and what a name resolves to here. The policy is called on the requests'
// worker, resolve on the lookup queues, several names at once.
struct HandoffPlacement {
    // The address policy as it stands: this machine's and the known TVs'
    // addresses inside, the services it names excepted.
    std::function<streaming::AddressPolicy()> policy;
    // A name's numeric addresses, waited for at most the bound; none when it
    // does not resolve in time.
    std::function<std::vector<std::string>(const std::string& name, std::chrono::milliseconds bound)> resolve;
};

class HandoffRequests {
public:
    using Limits = HandoffRequestLimits;
    using Placement = HandoffPlacement;
    using Fetch = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr char kVideoSitePageAgent[] =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/15.5 Safari/605.1.15,gzip(gfe)";

    // fetch is the application's HTTP client (HttpFetch::perform); tests
    // give their own, and their own placement.
    HandoffRequests(tidelink::base::MainQueue& mainQueue, Fetch fetch, Placement placement, Limits limits = {});
    ~HandoffRequests();
    HandoffRequests(const HandoffRequests&) = delete;
    HandoffRequests& operator=(const HandoffRequests&) = delete;

    // Whether the server calls the address an HLS playlist ("Range: bytes=0-1",
    // headers only). An empty referer sends none.
    void probe(const std::string& url, const std::string& userAgent, const std::string& referer,
               std::function<void(bool)> answer);
    // The variants of the master playlist at url; empty on a failure. A
    // variant whose host, as written or as resolved here, is inside the
    // computer or a TV has no address (unless the master is written there
    // too, or the variant is on the master's own origin).
    void readMaster(const std::string& url, const std::string& userAgent, const std::string& referer,
                    std::function<void(std::vector<HlsVariant>)> answer);
    // The manifest the video site's page in the address field names; none
    // when the field holds no page of the site or the page names none.
    void videoSiteManifest(const std::string& fieldText, const product::VideoHosts& hosts,
                           std::function<void(std::optional<std::string>)> answer);

    // The requests as they go out (tests and the benchmark read them).
    HttpRequest probeRequest(const std::string& url, const std::string& userAgent, const std::string& referer) const;
    HttpRequest masterRequest(const std::string& url, const std::string& userAgent,
                              const std::string& referer) const;

private:
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> answer);
    // The addresses of each name, looked up side by side on the lookup
    // queues, waited for at most the lookups' bound; a name not answered
    // by then has none.
    std::map<std::string, std::vector<std::string>> lookUp(const std::set<std::string>& names);

    tidelink::base::MainQueue& mainQueue_;
    Fetch fetch_;
    Placement placement_;
    Limits limits_;
    std::shared_ptr<bool> alive_;
    // A lookup that outlives its read ends on one of these, before the
    // placement it calls goes.
    std::vector<std::unique_ptr<tidelink::base::SerialQueue>> lookupQueues_;
    std::unique_ptr<tidelink::base::SerialQueue> worker_;
};

} // namespace orbelle::app
