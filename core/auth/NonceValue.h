#pragma once

#include <cstdint>

namespace tidelink::service {

// A nonce as stored: bit 63 is 0, bits 62..32 the time slot (wall-clock
// seconds >> 12), bits 31..0 a signed increment that is never 0.
struct NonceValue {
    int32_t increment = 0;
    int32_t timeSlot = 0;

    static NonceValue fromNonce(int64_t nonce);
    int64_t toNonce() const;

    // By slot, then in the direction of the increments' sign (1 before 2,
    // -1 before -2), so each direction's sequence grows. Increments of
    // different sign log an error and compare equal.
    bool operator<(const NonceValue& other) const;
    bool operator==(const NonceValue& other) const {
        return increment == other.increment && timeSlot == other.timeSlot;
    }
};

} // namespace tidelink::service
