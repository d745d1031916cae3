// The nonce manager's making and judging of nonces, on a clock of the
// test's own.

#include "core/NonceException.h"
#include "core/NonceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using tidelink::service::NonceException;
using tidelink::service::NonceManager;
using tidelink::service::NonceValue;

namespace {

// The test's slot length in seconds. slot() divides by it, and the result is compared with the
// timeSlot the manager stamps, so it must agree with the manager's own length.
constexpr int64_t kSlotSeconds = 4096;
constexpr char kPeer[] = "peer-uuid";

struct ManualClock {
    // The pointer is shared with the lambda handed to the manager, so moving clock.seconds moves
    // the manager's clock. It starts at the first second of slot 100000.
    std::shared_ptr<int64_t> seconds = std::make_shared<int64_t>(100000 * kSlotSeconds);
    NonceManager::Limits limits() const {
        NonceManager::Limits limits;
        auto now = seconds;
        limits.nowSeconds = [now] { return *now; };
        return limits;
    }
    int32_t slot() const { return static_cast<int32_t>(*seconds / kSlotSeconds); }
};

// Packs a slot and an increment as NonceValue does. nonce(1, -1) puts 1 in the high 32 bits and
// the 32-bit pattern of -1 in the low ones, giving 0x1ffffffff as checked below.
int64_t nonce(int32_t slot, int32_t increment) { return NonceValue{increment, slot}.toNonce(); }

// The text and code of the rejection, or nothing when the nonce passes.
std::optional<std::pair<std::string, int>> check(NonceManager& manager, bool local, int64_t value) {
    try {
        manager.checkNonce(kPeer, local, value);
        return std::nullopt;
    } catch (const NonceException& e) {
        return std::make_pair(std::string(e.what()), e.code());
    }
}

TEST(NonceManager, MadeNoncesGrowFromARandomStartInTheirDirection) {
    ManualClock clock;
    NonceManager manager(clock.limits());
    // Nonces made with local true count up from a start between 1 and 65536, and those made with
    // local false count down from between -65536 and -1.
    for (bool local : {true, false}) {
        const NonceValue first = NonceValue::fromNonce(manager.generateNonce(kPeer, local));
        const NonceValue second = NonceValue::fromNonce(manager.generateNonce(kPeer, local));
        EXPECT_EQ(first.timeSlot, clock.slot());
        if (local) {
            EXPECT_GE(first.increment, 1);
            EXPECT_LE(first.increment, 65536);
            EXPECT_EQ(second.increment, first.increment + 1);
        } else {
            EXPECT_LE(first.increment, -1);
            EXPECT_GE(first.increment, -65536);
            EXPECT_EQ(second.increment, first.increment - 1);
        }
    }
    EXPECT_EQ(nonce(1, -1), int64_t{0x1ffffffff});
    EXPECT_EQ(NonceValue::fromNonce(nonce(1, -1)).increment, -1);

    *clock.seconds -= kSlotSeconds;  // the clock went back one slot
    // Once the clock has gone back a slot, generateNonce throws instead of stamping an older slot.
    EXPECT_THROW(manager.generateNonce(kPeer, true), NonceException);
}

TEST(NonceManager, JudgesAgainstATableOfFiveSixSeven) {
    ManualClock clock;
    const int32_t t = clock.slot();
    struct Row {
        const char* name;
        bool local;
        int64_t presented;
        std::optional<std::pair<std::string, int>> rejection;
    };
    using Rejection = std::pair<std::string, int>;
    // Against 5, 6 and 7, increment 8 is newer and passes, and 4 is older than every entry and
    // also passes. Any of 5 to 7 again is a replay with code 2, and any nonce from slot t-1 is too
    // old.
    const std::vector<Row> rows = {
        {"newer", false, nonce(t, 8), std::nullopt},
        {"the newest again is a replay", false, nonce(t, 7), Rejection{"Nonce was used before!", 2}},
        {"older than every entry, in order", false, nonce(t, 4), std::nullopt},
        {"the oldest entry again", false, nonce(t, 5), Rejection{"Nonce was used before!", 2}},
        {"an entry between others is a replay too", false, nonce(t, 6), Rejection{"Nonce was used before!", 2}},
        {"a slot older than every entry", false, nonce(t - 1, 9), Rejection{"Nonce too old", 0}},
        {"too far beyond the newest", false, nonce(t + 2102401, 1), Rejection{"Nonce too far beyond newest nonce", 0}},
        {"negative increment for a secret the peer made", false, nonce(t, -8),
         Rejection{"Invalid negative increment from remote created secret", 0}},
        {"positive increment for a secret this device made", true, nonce(t, 8),
         Rejection{"Invalid positive increment from local created secret", 0}},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh table holding 5, 6 and 7 in slot t, checked as coming from
        // the peer.
        NonceManager manager(clock.limits());
        for (int32_t increment : {5, 6, 7}) {
            manager.checkNonce(kPeer, false, nonce(t, increment));
        }
        EXPECT_EQ(check(manager, row.local, row.presented), row.rejection) << row.name;
    }
    // With 5 and 7 held, 6 was never used, so it passes once and is a replay the second time.
    NonceManager gap(clock.limits());
    for (int32_t increment : {5, 7}) {
        gap.checkNonce(kPeer, false, nonce(t, increment));
    }
    EXPECT_EQ(check(gap, false, nonce(t, 6)), std::nullopt) << "an unused nonce between entries, in order";
    EXPECT_EQ(check(gap, false, nonce(t, 6)), std::make_pair(std::string("Nonce was used before!"), 2));
    NonceManager empty(clock.limits());
    // With local true a valid increment is negative, so -3 passes on an empty table.
    EXPECT_EQ(check(empty, true, nonce(t, -3)), std::nullopt) << "an empty table takes any nonce of the right sign";
}

TEST(NonceManager, AFullTableDropsItsOldestSlotOrRefusesTheSameSlot) {
    ManualClock clock;
    const int32_t t = clock.slot();
    NonceManager::Limits limits = clock.limits();
    limits.maxEntries = 4;
    NonceManager manager(limits);
    for (int32_t increment = 1; increment <= 4; ++increment) {
        manager.checkNonce(kPeer, false, nonce(t, increment));
    }
    // A fifth nonce in the same slot is refused with code 1, while a nonce of slot t+1 is
    // accepted, after which slot t's nonces are too old.
    EXPECT_EQ(check(manager, false, nonce(t, 5)), std::make_pair(std::string("Table full of nonces with same time values"), 1));
    EXPECT_EQ(check(manager, false, nonce(t + 1, 1)), std::nullopt);
    // Slot t is gone: its nonces are now too old.
    EXPECT_EQ(check(manager, false, nonce(t, 6)), std::make_pair(std::string("Nonce too old"), 0));
}

// The tables only generateNonce fills are bounded by the same two rules.
TEST(NonceManager, MadeNoncesAreBoundedAsCheckedOnesAre) {
    ManualClock clock;
    const int32_t t = clock.slot();
    NonceManager::Limits limits = clock.limits();
    limits.maxEntries = 4;
    limits.slotWindow = 10;
    // Here a full table is expected to report code 0, where checkNonce reported 1.
    const auto full = std::make_pair(std::string("Table full of nonces with same time values"), 0);
    const auto tooOld = std::make_pair(std::string("Nonce too old"), 0);
    for (bool local : {true, false}) {
        NonceManager manager(limits);
        // Nonces made with local true share the table that checkNonce serves
        // with local false, and the other way round: seen through it, an
        // entry dropped from the table is too old.
        const bool checking = !local;
        // Made nonces move up with local true and down with local false.
        const int32_t sign = local ? 1 : -1;
        std::vector<NonceValue> made;
        for (int i = 0; i < 4; ++i) {
            made.push_back(NonceValue::fromNonce(manager.generateNonce(kPeer, local)));
        }
        try {
            manager.generateNonce(kPeer, local);
            ADD_FAILURE() << "a fifth nonce in one slot";
        } catch (const NonceException& e) {
            EXPECT_EQ(std::make_pair(std::string(e.what()), e.code()), full);
        }
        *clock.seconds += kSlotSeconds;
        const NonceValue next = NonceValue::fromNonce(manager.generateNonce(kPeer, local));
        EXPECT_EQ(next.timeSlot, t + 1);
        EXPECT_EQ(next.increment, made.back().increment + sign) << "the sequence goes on";
        // 70000 in the made direction lies beyond every made increment, since the start is at most
        // 65536 in size, so only the dropped slot can reject it.
        EXPECT_EQ(check(manager, checking, nonce(t, 70000 * sign)), tooOld) << "slot t was dropped whole";

        // Beyond the window every older slot goes at the next nonce.
        *clock.seconds += 20 * kSlotSeconds;
        manager.generateNonce(kPeer, local);
        EXPECT_EQ(check(manager, checking, nonce(t + 1, 70000 * sign)), tooOld) << "slot t+1 fell out of the window";
        *clock.seconds = (t * int64_t{kSlotSeconds});
    }
}

TEST(NonceManager, ForgettingAPeerStartsItsTablesAfresh) {
    ManualClock clock;
    const int32_t t = clock.slot();
    NonceManager manager(clock.limits());
    manager.checkNonce(kPeer, false, nonce(t, 40));
    // forget clears the peer's tables, so a nonce with increment 1 passes after one with 40.
    manager.forget(kPeer);
    EXPECT_EQ(check(manager, false, nonce(t, 1)), std::nullopt) << "a restarted peer counts from its new start";
}

} // namespace
