/*
 * Computes the fingerprint of a service list: a sorted, sid-deduplicated copy is rendered entry by
 * entry with toServiceHashString, joined as "[a, b]", hashed with hashText and cut to 10
 * characters. getLocalServicesHash applies this to the router's locally visible services and
 * caches the last text and hash.
 */
#include "core/registry/ServicesHash.h"

#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <algorithm>
#include <mutex>

using tidelink::base::computeHmac;

namespace tidelink::service {

namespace {
constexpr size_t kHashLength = 10;
}

void sortServices(std::vector<Description>& services) {
    // stable_sort keeps equal sids in input order and unique keeps the first of each run, so for
    // two entries with sid "x" the earlier one in the input survives.
    std::stable_sort(services.begin(), services.end(),
                     [](const Description& a, const Description& b) { return a.sid < b.sid; });
    services.erase(std::unique(services.begin(), services.end(),
                               [](const Description& a, const Description& b) { return a.sid == b.sid; }),
                   services.end());
}

std::string hashText(const std::string& text) {
    const std::string* texts[] = {&text};
    std::string out;
    computeHmac(texts, 1, 0, std::string(), out);
    return out;
}

namespace {

// What the fingerprint is the hash of.
std::string listText(const std::vector<Description>& services) {
    // The copy leaves the caller's list in its own order.
    std::vector<Description> sorted = services;
    sortServices(sorted);
    // For sids "b", "a", "b" the text is "[A, B]", where A and B are the toServiceHashString
    // strings of the "a" entry and the first "b" entry.
    std::string text = "[";
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += toServiceHashString(sorted[i]);
    }
    text += "]";
    return text;
}

} // namespace

std::string make_ServicesHash(const std::vector<Description>& services) {
    return tidelink::service::hashText(listText(services)).substr(0, kHashLength);
}

std::string getLocalServicesHash() {
    std::vector<Description> services;
    ServiceRouter::getInstance().getLocalVisibleServices(services);
    // The router query and listText still run on every call; only the hashing is skipped when the
    // text is unchanged.
    const std::string text = listText(services);
    // Every registrar lookup asks, and the list seldom changes: the last
    // answer is kept rather than hashed again.
    static std::mutex lock;
    static std::string lastText;
    static std::string lastHash;
    std::lock_guard guard(lock);
    // An empty lastHash marks the first call; after that only a changed text is hashed again.
    if (lastHash.empty() || text != lastText) {
        lastHash = tidelink::service::hashText(text).substr(0, kHashLength);
        lastText = text;
    }
    return lastHash;
}

} // namespace tidelink::service
