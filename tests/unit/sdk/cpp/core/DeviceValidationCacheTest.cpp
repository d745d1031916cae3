// The device key cache: empty in this system, the 7-day rule, its printout,
// and one refresh at a time.

#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/core/DeviceValidationCache.h"
#include "support/LogCapture.h"
#include "support/TestIdentity.h"
#include "support/SigpipeIgnored.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

using namespace orbelletest;
using tidelink::service::AuthDataProvider;
using tidelink::service::DeviceValidationCache;
using tidelink::service::ValidationDataRecord;
using tidelink::base::currentTimeSeconds;

// The process-wide cache is one instance and starts empty. Lookups answer false, leave their
// output arguments unchanged, and log one miss line each.
TEST(DeviceValidationCacheTest, TheProcessCacheIsEmptyAndAnswersFalse) {
    LogCapture log;
    DeviceValidationCache& cache = DeviceValidationCache::getInstance();
    EXPECT_EQ(&cache, &DeviceValidationCache::getInstance());

    ValidationDataRecord record;
    record.validationText = "untouched";
    EXPECT_FALSE(cache.getValidKeyFor("tv-uuid", record));
    EXPECT_EQ("untouched", record.validationText);
    std::string dsn = "untouched";
    EXPECT_FALSE(cache.getValidDsnFor("tv-uuid", dsn));
    EXPECT_EQ("untouched", dsn);
    EXPECT_EQ(1u, log.count("Key is not yet cached for tv-uuid"));
    EXPECT_EQ(1u, log.count("DSN is not yet cached for tv-uuid"));

    // An empty cache prints only the braces, with nothing before the colon.
    EXPECT_EQ(": {\n}\n", cache.printSnapshot());
    // With no provider set, refresh only logs and returns.
    cache.refreshAuthData();
    EXPECT_EQ(1u, log.count("Authentication data provider is not set. Is the user logged in?"));
}

// 604800 seconds is 7 × 86400. An entry is valid while younger than that: 604799 seconds old
// passes, and exactly 604800 fails.
TEST(DeviceValidationCacheTest, EntriesAreValidForSevenDays) {
    const int64_t now = 1700000000;
    const struct {
        int64_t storedAt;
        bool valid;
    } cases[] = {
        {now, true},
        {now - 604799, true},
        {now - 604800, false},
        {now - 10 * 604800, false},
        {now + 3600, true},  // a clock set back still counts as young
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, DeviceValidationCache::isValid(c.storedAt, now)) << c.storedAt;
    }
}

// A named cache prints its name before the braces. An expired entry still copies its data into the
// caller's outputs but answers false.
TEST(DeviceValidationCacheTest, ExpiredEntriesStillFillTheRecordAndPrintAsExpired) {
    DeviceValidationCache cache("keys");
    ValidationDataRecord fresh;
    // A real RSA key, so the pointer can be compared by identity after the lookup.
    fresh.publicKey.reset(EVP_RSA_gen(1024), EVP_PKEY_free);
    fresh.validationText = "validation-fresh";
    ValidationDataRecord old;
    old.validationText = "short";
    const int64_t now = currentTimeSeconds();
    cache.storeEntry("a-device", fresh, "DSN-AAAA-1111", now - 60);
    cache.storeEntry("b-device", old, "DSN-B", now - 8 * 86400);

    ValidationDataRecord record;
    EXPECT_TRUE(cache.getValidKeyFor("a-device", record));
    // The record receives the same shared key object, not a copy of the key.
    EXPECT_EQ(fresh.publicKey, record.publicKey);
    EXPECT_EQ("validation-fresh", record.validationText);
    EXPECT_FALSE(cache.getValidKeyFor("b-device", record));
    EXPECT_EQ("short", record.validationText);
    // The reused record's key is overwritten with the old entry's empty key, even though the
    // lookup failed.
    EXPECT_FALSE(record.publicKey);
    std::string dsn;
    EXPECT_FALSE(cache.getValidDsnFor("b-device", dsn));
    EXPECT_EQ("DSN-B", dsn);

    // Entries print in key order. Each value is cut to 8 characters plus "..." ("validation-fresh"
    // becomes "validati..."). Shorter values print whole, still with "...".
    EXPECT_EQ("keys: {\n"
              "    a-device: validati..., DSN-AAAA..., (not expired)\n"
              "    b-device: short..., DSN-B..., (expired)\n"
              "}\n",
              cache.printSnapshot());
}

// Blocks in refresh until released.
class GatedProvider : public AuthDataProvider {
public:
    // Counts the call and signals entry under the mutex, then waits on the same condition until
    // `released` is set.
    void refresh() override {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool entered = false;
    bool released = false;
};

// While one refresh is inside the provider, a second returns at once with a log line instead of
// calling the provider again.
TEST(DeviceValidationCacheTest, ARefreshWhileOneRunsReturnsAtOnce) {
    Watchdog watchdog(std::chrono::seconds(30), "overlapping refreshes");
    LogCapture log;
    DeviceValidationCache cache;
    auto provider = std::make_shared<GatedProvider>();
    cache.setAuthDataProvider(provider);

    std::thread first([&cache] { cache.refreshAuthData(); });
    {
        std::unique_lock<std::mutex> lock(provider->mutex);
        // Waiting here until the first thread is inside refresh guarantees the second call
        // overlaps it.
        provider->changed.wait(lock, [&provider] { return provider->entered; });
    }
    cache.refreshAuthData();  // returns although the first is still inside
    EXPECT_EQ(1u, log.count("Refresh already in progress"));
    {
        std::lock_guard<std::mutex> lock(provider->mutex);
        // `released` is set under the mutex so the waiting provider cannot miss the change before
        // the notify.
        provider->released = true;
    }
    provider->changed.notify_all();
    first.join();
    EXPECT_EQ(1, provider->calls);

    // Finished refreshes leave the way free.
    cache.refreshAuthData();
    // Once the first refresh has finished, a new one reaches the provider again.
    EXPECT_EQ(2, provider->calls);
}

// verify fails with a log line when the record has no key or the certificate is null. It succeeds
// only for the certificate whose key was pinned.
TEST(DeviceValidationCacheTest, RecordCheckRefusesWithoutKeyOrCertificate) {
    LogCapture log;
    TestIdentity identity = makeIdentity("device");
    ValidationDataRecord empty;
    EXPECT_FALSE(ValidationDataRecord::verify(empty, identity.certificate.get()));
    EXPECT_EQ(1u, log.count("Public key is not set for this record"));

    ValidationDataRecord pinned;
    pinned.publicKey.reset(X509_get_pubkey(identity.certificate.get()), EVP_PKEY_free);
    EXPECT_FALSE(ValidationDataRecord::verify(pinned, nullptr));
    EXPECT_EQ(1u, log.count("Peer certificate cannot be null"));
    EXPECT_TRUE(ValidationDataRecord::verify(pinned, identity.certificate.get()));
    // A second identity made the same way carries a different key, so it is refused.
    EXPECT_FALSE(ValidationDataRecord::verify(pinned, makeIdentity("device").certificate.get()));
}

} // namespace
