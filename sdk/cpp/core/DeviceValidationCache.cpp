/*
 * Keeps validation records and serial numbers keyed by device uuid behind one mutex, each stamped
 * with the second it was stored. Lookups copy out the stored data and report whether it is still
 * inside the 7-day window. storeEntry and setAuthDataProvider are the writer side. refreshAuthData
 * hands filling to the installed provider and lets only one refresh run at a time.
 */
#include "sdk/cpp/core/DeviceValidationCache.h"

#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"

#include <utility>

using tidelink::base::currentTimeSeconds;
using tidelink::base::hashForLog;

namespace {
constexpr char kLogTag[] = "conn-auth";

const char* expiryWord(bool valid) {
    return valid ? "not expired" : "expired";
}

} // namespace

namespace tidelink::service {

DeviceValidationCache& DeviceValidationCache::getInstance() {
    // Leaked on purpose: connection threads may still ask while the process
    // ends.
    static DeviceValidationCache* instance = new DeviceValidationCache();
    return *instance;
}

DeviceValidationCache::DeviceValidationCache(std::string name) : name_(std::move(name)) {
    TPLOGD("Constructing DeviceValidationCache");
}

// Seconds are scaled to microseconds before comparing. Stored at 1000 and asked at 605799, the age
// is 604799 s and the entry is still valid; one second later the age equals the limit and it is
// expired. An entry stamped in the future has a negative age and counts as valid.
bool DeviceValidationCache::isValid(int64_t storedAtSeconds, int64_t nowSeconds) {
    return (nowSeconds - storedAtSeconds) * 1000000LL < kValidityMicroseconds;
}

bool DeviceValidationCache::getValidKeyFor(const std::string& uuid, ValidationDataRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(uuid);
    if (found == entries_.end()) {
        TPLOGW("Key is not yet cached for %s", uuid.c_str());
        return false;
    }
    // An absent uuid returns before this copy and leaves the caller's record as it was.
    record = found->second.record;
    bool valid = isValid(found->second.storedAtSeconds, currentTimeSeconds());
    TPLOGD("Cache record for %s is %s for dsn %s", uuid.c_str(), expiryWord(valid),
           hashForLog(found->second.dsn).c_str());
    return valid;
}

bool DeviceValidationCache::getValidDsnFor(const std::string& uuid, std::string& dsn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(uuid);
    if (found == entries_.end()) {
        TPLOGW("DSN is not yet cached for %s", uuid.c_str());
        return false;
    }
    dsn = found->second.dsn;
    bool valid = isValid(found->second.storedAtSeconds, currentTimeSeconds());
    TPLOGD("Cache record for %s is %s", uuid.c_str(), expiryWord(valid));
    return valid;
}

void DeviceValidationCache::refreshAuthData() {
    bool idle = false;
    // Only the caller that flips the flag from false to true runs a refresh; concurrent callers
    // return at once.
    if (!refreshInProgress_.compare_exchange_strong(idle, true)) {
        TPLOGW("Refresh already in progress");
        return;
    }
    // Clears the flag on every exit, including the early return and an exception from refresh, so
    // later refreshes are not blocked.
    struct ClearFlag {
        std::atomic<bool>& flag;
        ~ClearFlag() { flag.store(false); }
    } clearFlag{refreshInProgress_};

    std::shared_ptr<AuthDataProvider> provider;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying the shared_ptr under the lock keeps the provider alive through refresh even if
        // setAuthDataProvider replaces it meanwhile.
        provider = provider_;
    }
    if (!provider) {
        TPLOGW("Authentication data provider is not set. Is the user logged in?");
        return;
    }
    // Without the lock: the provider fills the cache through storeEntry.
    provider->refresh();
}

std::string DeviceValidationCache::printSnapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = currentTimeSeconds();
    std::string text = name_ + ": {\n";
    for (const auto& [uuid, entry] : entries_) {
        // Only the first 8 characters of the validation text and the serial number are printed;
        // shorter values print whole.
        text += "    " + uuid + ": " + entry.record.validationText.substr(0, 8) + "..., " + entry.dsn.substr(0, 8) +
                "..., (" + expiryWord(isValid(entry.storedAtSeconds, now)) + ")\n";
    }
    text += "}\n";
    return text;
}

void DeviceValidationCache::setAuthDataProvider(std::shared_ptr<AuthDataProvider> provider) {
    std::lock_guard<std::mutex> lock(mutex_);
    provider_ = std::move(provider);
}

void DeviceValidationCache::storeEntry(const std::string& uuid, const ValidationDataRecord& record,
                                       const std::string& dsn, int64_t storedAtSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing entry for the uuid is replaced, timestamp included.
    entries_[uuid] = Entry{record, dsn, storedAtSeconds};
}

} // namespace tidelink::service
