/*
 * Packs and unpacks the 64-bit stored nonce form, and orders nonces so each increment direction
 * grows within a time slot.
 */
#include "core/auth/NonceValue.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "noncemanager";
}

namespace tidelink::service {

NonceValue NonceValue::fromNonce(int64_t nonce) {
    const auto bits = static_cast<uint64_t>(nonce);
    NonceValue value;
    value.increment = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xffffffffu));
    // The 0x7fffffff mask drops bit 63, so even a negative nonce yields a non-negative slot.
    value.timeSlot = static_cast<int32_t>((bits >> 32) & 0x7fffffffu);
    return value;
}

int64_t NonceValue::toNonce() const {
    const uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(timeSlot) & 0x7fffffffu) << 32;
    // Casting the increment to uint32_t first keeps a negative increment from sign-extending over
    // the slot bits.
    return static_cast<int64_t>(high | static_cast<uint32_t>(increment));
}

bool NonceValue::operator<(const NonceValue& other) const {
    if (timeSlot != other.timeSlot) {
        return timeSlot < other.timeSlot;
    }
    if ((increment > 0) != (other.increment > 0)) {
        TPLOGE("Comparing increments of different sign!");
        return false;
    }
    return increment > 0 ? increment < other.increment : increment > other.increment;
}

} // namespace tidelink::service
