/*
 * Runs the hand-off's HTTP requests one at a time on a serial worker queue and posts each result
 * to the main queue, where it is dropped if this object has gone by then. readMaster reads the
 * master body twice. The first pass only collects the host names the address policy asks to
 * resolve. Those names are then looked up in parallel on up to eight lookup queues under one
 * shared deadline. The second pass places each variant using those answers.
 */
#include "app/cast/HandoffRequests.h"

#include "app/cast/FormatDecision.h"
#include "app/cast/VideoAddress.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

namespace orbelle::app {
namespace {

// Lookups under way at once: a master names a few hosts; more wait their
// turn within the same bound.
constexpr std::size_t kLookupsAtOnce = 8;

// The lookups of one read, shared with the queues that run them: a lookup
// that answers after the read gave up on it writes here, not into the read.
struct Lookups {
    std::function<std::vector<std::string>(const std::string&, std::chrono::milliseconds)> resolve;
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::string> names;
    std::mutex mutex;
    std::condition_variable answered;
    // next is the index of the first name no queue has claimed yet. done counts the names
    // answered, including those recorded empty after the deadline. The read is complete when done
    // equals names.size().
    std::size_t next = 0;
    std::size_t done = 0;
    std::map<std::string, std::vector<std::string>> found;
};

// Takes the read's names one after another until none is left or its
// bound ran out; each is waited for no longer than what is left of it.
void lookUpNames(const std::shared_ptr<Lookups>& lookups) {
    std::unique_lock lock(lookups->mutex);
    while (lookups->next < lookups->names.size()) {
        // Claiming the name under the lock means each name is resolved by exactly one queue,
        // however many queues run this loop.
        const std::string name = lookups->names[lookups->next++];
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lookups->deadline -
                                                                                std::chrono::steady_clock::now());
        std::vector<std::string> addresses;
        // Once the deadline has passed, the remaining names are recorded with no addresses and
        // resolve is not called, so the queue drains at once.
        if (left.count() > 0) {
            // The lock is released during resolve so that other queues can claim names and the
            // waiting read can wake and copy found.
            lock.unlock();
            addresses = lookups->resolve(name, left);
            lock.lock();
        }
        // A queue may still write here after the read has returned. The read took its copy of
        // found at that moment, so a late answer only lands in this shared struct.
        lookups->found[name] = std::move(addresses);
        ++lookups->done;
        lookups->answered.notify_all();
    }
}

} // namespace

HandoffRequests::HandoffRequests(tidelink::base::MainQueue& mainQueue, Fetch fetch, Placement placement,
                                 Limits limits)
    : mainQueue_(mainQueue), fetch_(std::move(fetch)), placement_(std::move(placement)), limits_(limits),
      alive_(std::make_shared<bool>(true)),
      worker_(std::make_unique<tidelink::base::SerialQueue>("orbelle.handoff")) {
    // kLookupsAtOnce queues are created up front and reused for every read.
    for (std::size_t i = 0; i < kLookupsAtOnce; ++i)
        lookupQueues_.push_back(std::make_unique<tidelink::base::SerialQueue>("orbelle.lookup"));
}

HandoffRequests::~HandoffRequests() {
    // alive_ goes first so that answers already posted to the main queue find the weak pointer
    // expired and do nothing.
    alive_.reset();
    // Waits for the request under way (bounded by the total time-out).
    worker_.reset();
}

template <typename Result>
void HandoffRequests::run(std::function<Result()> work, std::function<void(Result)> answer) {
    // The work runs on the serial worker, and only its result crosses to the main queue. The alive
    // check is made there because this object may be destroyed between the two posts.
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
    // Asks for the first two bytes only; the content type is all the probe reads.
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
            // A response with an error status still counts, so its content type alone decides. Any
            // other outcome gives false.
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
            // A failed or non-ok fetch yields no variants, and no lookups are started.
            if (!response.ok())
                return std::vector<HlsVariant>();
            // Each name the placement asks for looked up once, all side by
            // side: the names first, then the variants from their answers.
            const streaming::AddressPolicy policy = placement_.policy();
            std::set<std::string> names;
            // First pass: the resolver records each name and returns no addresses. Its variant
            // list is discarded.
            HlsMasterPlaylist::variants(response.body, url, [&](const std::string& address) {
                return policy.place(address, [&](const std::string& name) {
                    names.insert(name);
                    return std::vector<std::string>();
                });
            });
            const auto looked = lookUp(names);
            const auto place = [&](const std::string& address) {
                return policy.place(address, [&](const std::string& name) {
                    const auto found = looked.find(name);
                    // A name that got no answer before the deadline is absent from looked and is
                    // placed with no addresses.
                    return found == looked.end() ? std::vector<std::string>() : found->second;
                });
            };
            // Same body and URL as the first pass, so the same names come up, now with their
            // answers.
            return HlsMasterPlaylist::variants(response.body, url, place);
        },
        std::move(answer));
}

std::map<std::string, std::vector<std::string>> HandoffRequests::lookUp(const std::set<std::string>& names) {
    // With no names, no queue is posted to and there is nothing to wait for.
    if (names.empty())
        return {};
    auto lookups = std::make_shared<Lookups>();
    lookups->resolve = placement_.resolve;
    lookups->deadline = std::chrono::steady_clock::now() + limits_.lookups;
    lookups->names.assign(names.begin(), names.end());
    // One job per queue, up to eight. For example, 3 names start 3 queues that each take one name,
    // while 20 names start 8 queues that loop until all 20 are claimed.
    for (std::size_t i = 0; i < std::min(names.size(), lookupQueues_.size()); ++i)
        lookupQueues_[i]->post([lookups] { lookUpNames(lookups); });
    std::unique_lock lock(lookups->mutex);
    // Returns when every name is answered or at the deadline, whichever comes first. The predicate
    // guards against spurious wake-ups. The copy of found is made while the lock is still held.
    lookups->answered.wait_until(lock, lookups->deadline, [&] { return lookups->done == lookups->names.size(); });
    return lookups->found;
}

void HandoffRequests::videoSiteManifest(const std::string& fieldText, const product::VideoHosts& hosts,
                                        std::function<void(std::optional<std::string>)> answer) {
    // rfind(prefix, 0) == 0 tests whether the text starts with the prefix. An empty prefix would
    // match any text, so it is excluded first.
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
            // Drops any parameters and lower-cases the rest, e.g. "Text/HTML; charset=utf-8"
            // becomes "text/html".
            std::string type = response.contentType.substr(0, response.contentType.find(';'));
            std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!response.ok() || response.body.empty() || type != "text/html")
                return std::nullopt;
            return VideoAddress::manifestIn(response.body, hosts);
        },
        std::move(answer));
}

} // namespace orbelle::app
