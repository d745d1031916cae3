#include "app/cast/HandoffRequests.h"

#include "app/cast/FormatDecision.h"
#include "app/cast/VideoAddress.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace orbelle::app {

HandoffRequests::HandoffRequests(tidelink::base::MainQueue& mainQueue, Fetch fetch, Placement placement,
                                 Limits limits)
    : mainQueue_(mainQueue), fetch_(std::move(fetch)), placement_(std::move(placement)), limits_(limits),
      alive_(std::make_shared<bool>(true)),
      worker_(std::make_unique<tidelink::base::SerialQueue>("orbelle.handoff")) {}

HandoffRequests::~HandoffRequests() {
    alive_.reset();
    // Waits for the request under way (bounded by the total time-out).
    worker_.reset();
}

template <typename Result>
void HandoffRequests::run(std::function<Result()> work, std::function<void(Result)> answer) {
    worker_->post([this, alive = std::weak_ptr<bool>(alive_), work = std::move(work), answer = std::move(answer)] {
        Result result = work();
        mainQueue_.post([alive, answer, result = std::move(result)] {
            if (alive.lock())
                answer(result);
        });
    });
}

HttpRequest HandoffRequests::probeRequest(const std::string& url, const std::string& userAgent,
                                          const std::string& referer) const {
    HttpRequest request;
    request.url = url;
    request.userAgent = userAgent;
    request.referer = referer;
    request.range = "0-1";
    request.connectTimeout = limits_.total;
    request.totalTimeout = limits_.total;
    // A server that ignores the range would send the whole video.
    request.stopAfterHeaders = true;
    return request;
}

HttpRequest HandoffRequests::masterRequest(const std::string& url, const std::string& userAgent,
                                           const std::string& referer) const {
    HttpRequest request;
    request.url = url;
    request.userAgent = userAgent;
    request.referer = referer;
    request.connectTimeout = limits_.total;
    request.totalTimeout = limits_.total;
    request.maxBodyBytes = limits_.masterBytes;
    return request;
}

void HandoffRequests::probe(const std::string& url, const std::string& userAgent, const std::string& referer,
                            std::function<void(bool)> answer) {
    run<bool>(
        [this, request = probeRequest(url, userAgent, referer)] {
            const HttpResponse response = fetch_(request);
            const bool answered = response.outcome == HttpResponse::Outcome::Ok ||
                                  response.outcome == HttpResponse::Outcome::HttpError;
            return answered && FormatDecision::isPlaylistType(response.contentType);
        },
        std::move(answer));
}

void HandoffRequests::readMaster(const std::string& url, const std::string& userAgent, const std::string& referer,
                                 std::function<void(std::vector<HlsVariant>)> answer) {
    run<std::vector<HlsVariant>>(
        [this, url, request = masterRequest(url, userAgent, referer)] {
            const HttpResponse response = fetch_(request);
            if (!response.ok())
                return std::vector<HlsVariant>();
            // Each name looked up once, all of them within one bound.
            const streaming::AddressPolicy policy = placement_.policy();
            const auto deadline = std::chrono::steady_clock::now() + limits_.lookups;
            std::map<std::string, std::vector<std::string>> looked;
            const auto resolve = [&](const std::string& name) {
                auto [entry, fresh] = looked.try_emplace(name);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (fresh && left.count() > 0)
                    entry->second = placement_.resolve(name, left);
                return entry->second;
            };
            const auto place = [&](const std::string& address) { return policy.place(address, resolve); };
            return HlsMasterPlaylist::variants(response.body, url, place);
        },
        std::move(answer));
}

void HandoffRequests::videoSiteManifest(const std::string& fieldText, const product::VideoHosts& hosts,
                                        std::function<void(std::optional<std::string>)> answer) {
    if (hosts.videoSitePagePrefix.empty() || fieldText.rfind(hosts.videoSitePagePrefix, 0) != 0) {
        // Through the worker all the same: answers keep the order asked.
        run<std::optional<std::string>>([] { return std::nullopt; }, std::move(answer));
        return;
    }
    HttpRequest request;
    request.url = fieldText;
    request.userAgent = kVideoSitePageAgent;
    request.connectTimeout = limits_.total;
    request.totalTimeout = limits_.total;
    run<std::optional<std::string>>(
        [this, request, hosts]() -> std::optional<std::string> {
            const HttpResponse response = fetch_(request);
            std::string type = response.contentType.substr(0, response.contentType.find(';'));
            std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!response.ok() || response.body.empty() || type != "text/html")
                return std::nullopt;
            return VideoAddress::manifestIn(response.body, hosts);
        },
        std::move(answer));
}

} // namespace orbelle::app
