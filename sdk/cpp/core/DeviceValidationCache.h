#pragma once

#include "sdk/cpp/core/AuthDataProvider.h"
#include "sdk/cpp/core/ValidationDataRecord.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service {

// Device uuid -> that device's pinned public key and serial number, each
// entry valid for 7 days after it was stored. Consulted before connecting
// to, or serving, a service that needs authenticated encryption. Nothing in
// this system fills it, so such services stay unreachable.
class DeviceValidationCache {
public:
    static constexpr int64_t kValidityMicroseconds = 604800LL * 1000000LL;

    // The process-wide cache, made on first use and never destroyed.
    static DeviceValidationCache& getInstance();

    explicit DeviceValidationCache(std::string name = {});
    DeviceValidationCache(const DeviceValidationCache&) = delete;
    DeviceValidationCache& operator=(const DeviceValidationCache&) = delete;

    // True when the uuid has an entry younger than 7 days. An expired entry
    // still fills the record.
    bool getValidKeyFor(const std::string& uuid, ValidationDataRecord& record);
    bool getValidDsnFor(const std::string& uuid, std::string& dsn);

    // Asks the provider to refresh and returns when it has; does not wait for
    // a refresh that another thread runs.
    void refreshAuthData();

    std::string printSnapshot();

    // The provider's side: how a provider would be installed and would fill
    // the cache. Nothing in this system calls these.
    void setAuthDataProvider(std::shared_ptr<AuthDataProvider> provider);
    void storeEntry(const std::string& uuid, const ValidationDataRecord& record, const std::string& dsn,
                    int64_t storedAtSeconds);

    // The 7-day rule, in microseconds of the calendar clock.
    static bool isValid(int64_t storedAtSeconds, int64_t nowSeconds);

private:
    struct Entry {
        ValidationDataRecord record;
        std::string dsn;
        int64_t storedAtSeconds = 0;
    };

    std::string name_;
    std::map<std::string, Entry> entries_;
    std::shared_ptr<AuthDataProvider> provider_;
    std::mutex mutex_;
    std::atomic<bool> refreshInProgress_{false};
};

} // namespace tidelink::service
