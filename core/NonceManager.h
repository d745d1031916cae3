#pragma once

#include "core/NonceValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tidelink::service {

// Makes the nonces of the authentication protocol for a peer device and
// judges those a peer presents, against the order and age of the ones seen.
// Per peer, one ordered table per direction: positive increments belong to
// the device that created the shared secret, negative ones to the other.
class NonceManager {
public:
    struct Limits {
        // A table holds at most this many entries after an insertion.
        size_t maxEntries = 256;
        // Slots (of 4096 s) beyond the newest nonce that a nonce may lie;
        // older slots than this behind a new nonce are pruned.
        int64_t slotWindow = 2102400;
        // Wall-clock seconds.
        std::function<int64_t()> nowSeconds;
    };

    NonceManager();
    explicit NonceManager(Limits limits);

    // local: this device created the shared secret (positive increments).
    // Throws NonceException when the clock went back behind the newest, and
    // when the table is full of nonces of the current slot.
    int64_t generateNonce(const std::string& uuid, bool local);
    // local: this device created the shared secret, so the peer's nonce
    // must carry a negative increment. Throws NonceException on rejection.
    // A nonce is accepted once: any nonce still in the table is a replay.
    void checkNonce(const std::string& uuid, bool local, int64_t nonce);
    // Drops both tables of the peer, as if it had never been seen.
    void forget(const std::string& uuid);

private:
    using Table = std::map<std::string, std::set<NonceValue>>;

    int32_t currentSlot() const;
    void checkAgainst(std::set<NonceValue>& set, const NonceValue& value);
    // Prunes the slots too far behind `value`, then keeps the table below
    // its bound by dropping its oldest slot; refuses (with `fullCode`) when
    // that slot is the value's own. `set` is not empty.
    void makeRoomFor(std::set<NonceValue>& set, const NonceValue& value, int fullCode);

    Limits limits_;
    std::mutex lock_;
    Table positiveNonces_;
    Table negativeNonces_;
};

} // namespace tidelink::service
