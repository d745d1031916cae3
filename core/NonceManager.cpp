/*
 * Hands out and checks replay-protection nonces per device uuid, in a positive and a negative
 * table under one mutex. A nonce pairs a time slot (seconds shifted right by 12, so 4096-second
 * slots) with an increment whose sign shows the direction. generateNonce continues one step away
 * from zero from the newest stored value, starting at a random 1..65536. checkNonce refuses wrong
 * signs, slots beyond the window or older than the oldest kept, repeats and out-of-order
 * increments, then stores the value. makeRoomFor drops entries too far behind the new slot and,
 * when still full, the oldest slot; forget drops a uuid's tables.
 */
#include "core/NonceManager.h"

#include "core/NonceException.h"
#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/base/Logger.h"

#include <sys/random.h>

#include <cerrno>

namespace {
constexpr char kLogTag[] = "noncemanager";
constexpr uint32_t kFirstIncrementRange = 65536;

// A first increment that no other user of a shared generator can predict
// or disturb.
uint32_t randomBelow(uint32_t bound) {
    uint32_t value = 0;
    ssize_t got = 0;
    do {
        // Retried only on EINTR; a short read or any other error throws below.
        got = ::getrandom(&value, sizeof(value), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof(value))) {
        tidelink::service::createAndThrowNonceException("no random bytes for a nonce", 0);
    }
    // With the bound 65536, which divides 2^32, every result is equally likely.
    return value % bound;
}
} // namespace

namespace tidelink::service {

NonceManager::NonceManager() : NonceManager(Limits()) {}

NonceManager::NonceManager(Limits limits) : limits_(std::move(limits)) {
    if (!limits_.nowSeconds) {
        // A nowSeconds given in Limits is kept, so the clock can be replaced.
        limits_.nowSeconds = [] { return tidelink::base::currentTimeSeconds(); };
    }
}

int32_t NonceManager::currentSlot() const {
    // E.g. 8192 seconds >> 12 gives slot 2; the mask keeps the slot a non-negative int32.
    return static_cast<int32_t>((limits_.nowSeconds() >> 12) & 0x7fffffff);
}

int64_t NonceManager::generateNonce(const std::string& uuid, bool local) {
    std::lock_guard<std::mutex> guard(lock_);
    std::set<NonceValue>& set = (local ? positiveNonces_ : negativeNonces_)[uuid];
    NonceValue value;
    value.timeSlot = currentSlot();
    if (set.empty()) {
        // The +1 keeps the first increment in 1..65536, never zero, so its sign always tells the
        // direction.
        const auto first = static_cast<int32_t>(randomBelow(kFirstIncrementRange) + 1);
        value.increment = local ? first : -first;
    } else {
        const NonceValue& newest = *set.rbegin();
        // Steps away from zero: 5 becomes 6 for local, -5 becomes -6 for remote.
        value.increment = local ? newest.increment + 1 : newest.increment - 1;
        if (value < newest) {
            createAndThrowNonceException("Attempted to create a nonce that was smaller than largest previous nonce", 0);
        }
        // Bounded as the tables checkNonce serves, though without the
        // hacking line: this device filled it.
        makeRoomFor(set, value, 0);
    }
    set.insert(value);
    return value.toNonce();
}

void NonceManager::checkNonce(const std::string& uuid, bool local, int64_t nonce) {
    std::lock_guard<std::mutex> guard(lock_);
    const NonceValue value = NonceValue::fromNonce(nonce);
    // A remote nonce must be positive and a local one negative; zero fails whichever applies.
    if (!local && value.increment <= 0) {
        createAndThrowNonceException("Invalid negative increment from remote created secret", 0);
    }
    if (local && value.increment >= 0) {
        TPLOGE("Invalid positive increment from local created secret: %d", value.increment);
        createAndThrowNonceException("Invalid positive increment from local created secret", 0);
    }
    // A nonce checked with local set is kept in negativeNonces_, alongside the ones generateNonce
    // makes without local, matching its negative sign.
    std::set<NonceValue>& set = (local ? negativeNonces_ : positiveNonces_)[uuid];
    if (!set.empty()) {
        checkAgainst(set, value);
    }
    set.insert(value);
}

void NonceManager::checkAgainst(std::set<NonceValue>& set, const NonceValue& value) {
    const NonceValue newest = *set.rbegin();
    const int64_t oldestSlot = set.begin()->timeSlot;
    // E.g. with a slotWindow of 2 and the newest in slot 10, slot 13 is refused and slot 12
    // allowed.
    if (value.timeSlot > newest.timeSlot + limits_.slotWindow) {
        createAndThrowNonceException("Nonce too far beyond newest nonce", 0);
    }
    // A value before the oldest kept slot cannot be checked for reuse and is refused.
    if (value.timeSlot < oldestSlot) {
        createAndThrowNonceException("Nonce too old", 0);
    }
    // Every nonce is taken once, not only the newest: a token seen before
    // is a replay wherever it sits in the table.
    if (set.count(value) != 0) {
        createAndThrowNonceException("Nonce was used before!", 2);
    }
    const bool positive = value.increment > 0;
    if (value < newest) {
        // Iterates from the smallest entry: if it sorts below value, only its increment is checked
        // and the walk stops; otherwise value sorts below every entry, and each must have an
        // increment further from zero than value's.
        for (const NonceValue& element : set) {
            if (element < value) {
                const bool inOrder =
                    positive ? element.increment < value.increment : element.increment > value.increment;
                if (!inOrder) {
                    createAndThrowNonceException("Nonce not incremental", 0);
                }
                break;
            }
            const bool beyond = positive ? element.increment > value.increment : element.increment < value.increment;
            if (!beyond) {
                createAndThrowNonceException("Nonce increment broken", 0);
            }
        }
    }
    // Code 1 when a checked nonce finds the table full, against 0 when generating.
    makeRoomFor(set, value, 1);
}

void NonceManager::makeRoomFor(std::set<NonceValue>& set, const NonceValue& value, int fullCode) {
    // E.g. window 2 and new slot 10: entries of slot 7 and below go, slot 8 stays.
    if (set.begin()->timeSlot + limits_.slotWindow < value.timeSlot) {
        for (auto it = set.begin(); it != set.end();) {
            it = it->timeSlot + limits_.slotWindow < value.timeSlot ? set.erase(it) : std::next(it);
        }
    }
    // When still full, the whole oldest slot is dropped; if that is the new value's own slot
    // nothing older can go, so the call throws.
    if (set.size() >= limits_.maxEntries) {
        const int32_t slot = set.begin()->timeSlot;
        if (slot == value.timeSlot) {
            createAndThrowNonceException("Table full of nonces with same time values", fullCode);
        }
        for (auto it = set.begin(); it != set.end() && it->timeSlot == slot;) {
            it = set.erase(it);
        }
    }
}

void NonceManager::forget(const std::string& uuid) {
    std::lock_guard<std::mutex> guard(lock_);
    // Both tables go, so the next nonce generated for uuid starts again from a random increment.
    positiveNonces_.erase(uuid);
    negativeNonces_.erase(uuid);
}

} // namespace tidelink::service
